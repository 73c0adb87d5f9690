#pragma once

#include "foundation/controls/ZQMacButton.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plat {
class Image;
class TrackingArea;
}

/// The interface's icon button: one image, alpha and title colour per
/// interaction state (normal, hover, pressed, disabled) and an optional
/// title beside the image. It draws itself in a flipped space, tracks the
/// pointer over its bounds and a margin around them, shows the pointing hand
/// while hovered and calls its target directly.
///
/// Thread contract: main thread only.
class PolymButton : public ZQMacButton {
public:
    /// Which look the button shows; the first that holds wins.
    enum class InteractionState { Disabled, Down, Hover, Normal };

    using MouseAction = std::function<void(PolymButton& button, bool hover)>;
    using RightAction = std::function<void(PolymButton& button)>;

    /// From code: comes with its tracking area.
    static std::shared_ptr<PolymButton> create(const plat::Rect& frame);
    /// The path of buttons made from an interface file (and of stand-ins in
    /// tests): the set-up follows at `awakeFromNib`.
    PolymButton() = default;

    // The setters of images, alphas and colours only store: callers refresh
    // with `updateImage` or a state change.
    std::shared_ptr<plat::Image> normalImage, hoverImage, downImage, disableImage;
    /// 0 or less leaves the view's alpha as the last state set it.
    double normalAlpha = 0, hoverAlpha = 0, downAlpha = 0, disableAlpha = 0;
    std::optional<plat::Color> normalTextColor, hoverTextColor, downTextColor, disableTextColor;
    /// Points between the image and the title.
    long imageSpace = 0;
    /// Points added to the title's vertical position (downwards).
    long bottomSizeSpace = 0;
    /// With the image on the left, the width follows image, gap and title.
    bool fitToSize = false;
    /// Also hand every left press to the superview, even while disabled.
    bool hitTestMouseDownToSuperView = false;
    RightAction rightAction;
    MouseAction mouseAction;

    const std::string& titleText() const { return titleText_; }
    void setTitleText(std::string title);
    /// The title as drawn: none without a colour for the state.
    std::optional<plat::AttributedString> attributedTitleText() const;

    bool hover() const { return hover_; }
    /// Marks for display only on a change.
    void setHover(bool hover);
    bool down() const { return down_; }
    void setDown(bool down) { down_ = down; }

    InteractionState interactionState() const;
    /// The image of the current state, after putting that state's alpha on
    /// the view.
    virtual std::shared_ptr<plat::Image> changeImage();
    /// Shows `changeImage` unless it is none.
    virtual void updateImage();

    /// Each refreshes the image after the change.
    virtual void setState(int state);
    void update() { setState(state()); }
    void setEnabled(bool on);
    void setHidden(bool hidden);

    bool isFlipped() const override { return true; }
    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override;

    const std::shared_ptr<plat::TrackingArea>& trackingArea() const { return trackingArea_; }
    void updateTrackingAreas() override;
    void awakeFromNib() override;

    void cursorUpdate(const plat::Event& event) override;
    void mouseEntered(const plat::Event& event) override;
    void mouseMoved(const plat::Event& event) override;
    void mouseExited(const plat::Event& event) override;
    void mouseDown(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;
    void rightMouseDown(const plat::Event& event) override;
    void rightMouseUp(const plat::Event& event) override;

    std::string className() const override { return "PolymButton"; }

protected:
    explicit PolymButton(const plat::Rect& frame) : ZQMacButton(frame) {}
    void _innerInit();
    /// Puts `alpha` on the view when it is above 0.
    void applyAlpha(double alpha);

private:
    void followPointer(const plat::Event& event);

    std::string titleText_;
    bool hover_ = false;
    bool down_ = false;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
};
