#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"

#include <memory>

namespace plat {

class Popover;
class View;
class ViewController;
class Window;

/// Told of every close of a popover, whatever closed it.
class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    virtual void popoverDidClose(Popover& /*popover*/) {}
};

/// Which side of the anchor a popover opens on: none preferred (below it, or
/// above when only there it fits), above, left or right.
enum class PopoverDirection : int { None = 0, Above = 1, Left = 2, Right = 3 };

/// A controller's view shown beside a rectangle of another view, in a
/// borderless, non-opaque child window of that view's window that becomes
/// key; its content controller hears `viewDidAppear` at each showing. With no
/// direction it is centred below the anchor, or above it when only there it
/// fits; it is kept inside the screen's visible frame. It closes on
/// request, and (each can be switched off) when the application goes
/// inactive, when its window stops being key, or on Escape.
///
/// Thread contract: main thread only.
class Popover : public Object, public std::enable_shared_from_this<Popover> {
public:
    static constexpr int kKeyCodeEscape = 53;

    Popover() = default;
    ~Popover() override;
    Popover(const Popover&) = delete;
    Popover& operator=(const Popover&) = delete;

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> controller) { content_ = std::move(controller); }
    std::shared_ptr<PopoverDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PopoverDelegate>& delegate) { delegate_ = delegate; }

    bool closesWhenApplicationResignsActive() const { return closeOnInactive_; }
    void setClosesWhenApplicationResignsActive(bool on) { closeOnInactive_ = on; }
    bool closesWhenPopoverResignsKey() const { return closeOnResignKey_; }
    void setClosesWhenPopoverResignsKey(bool on) { closeOnResignKey_ = on; }
    bool closesWhenEscapePressed() const { return closeOnEscape_; }
    void setClosesWhenEscapePressed(bool on) { closeOnEscape_ = on; }

    /// Recorded for the owner; the headless kit shows and closes at once.
    int animationType() const { return animationType_; }
    void setAnimationType(int type) { animationType_ = type; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width) { borderWidth_ = width; }
    /// The fill behind the content: a layer under it in the popover's
    /// clear window.
    const Color& color() const { return color_; }
    void setColor(const Color& color) { color_ = color; }

    bool isShown() const { return window_ != nullptr; }
    /// The window that hosts the content while shown.
    const std::shared_ptr<Window>& window() const { return window_; }
    /// Shows the content beside `rect` (in `view`'s coordinates); a popover
    /// already shown moves. Nothing happens when `view` is in no window or
    /// there is no content.
    void show(const Rect& rect, const std::shared_ptr<View>& view, PopoverDirection direction);
    void close();

private:
    Rect placement(const Rect& anchorOnScreen, const Size& size, PopoverDirection direction,
                   const Rect& visibleFrame) const;

    std::shared_ptr<ViewController> content_;
    std::weak_ptr<PopoverDelegate> delegate_;
    bool closeOnInactive_ = true;
    bool closeOnResignKey_ = true;
    bool closeOnEscape_ = true;
    int animationType_ = 0;
    double borderWidth_ = 0;
    Color color_ = Color::white();
    std::shared_ptr<Window> window_;
    Subscription inactive_;
    Subscription resignKey_;
};

}  // namespace plat
