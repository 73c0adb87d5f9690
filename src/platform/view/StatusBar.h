#pragma once

#include "platform/value/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class Menu;
class View;
class Window;

/// An item of the status bar: a custom view hosted in a headless window as
/// high as the bar and as wide as the item, placed from the screen's top
/// right corner leftwards in the order the items were made. A desktop tray
/// cannot host the view; it shows the icon view's drawing, the label and
/// the tool tip, and opens the menu the provider builds.
class StatusItem : public Object {
public:
    /// Builds the item's menu each time a tray opens it.
    using MenuProvider = std::function<std::shared_ptr<Menu>()>;

    struct ToolTip {
        std::string title;
        std::string text;
        bool operator==(const ToolTip&) const = default;
    };

    /// As wide as the custom view.
    static constexpr double kVariableLength = -1;
    /// As wide as the bar is high.
    static constexpr double kSquareLength = -2;

    ~StatusItem() override;

    double length() const { return length_; }
    void setLength(double length);
    const std::shared_ptr<View>& view() const { return view_; }
    void setView(std::shared_ptr<View> view);
    /// The width the item takes on the bar; a variable item takes the
    /// width its view had when set.
    double width() const;
    const std::shared_ptr<Window>& window() const { return window_; }

    /// The part of the view drawn as the tray's icon (held weakly).
    std::shared_ptr<View> iconView() const { return iconView_.lock(); }
    void setIconView(const std::shared_ptr<View>& view) { iconView_ = view; }
    /// Text shown beside the icon where a tray shows text.
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    const ToolTip& toolTip() const { return toolTip_; }
    void setToolTip(ToolTip tip) { toolTip_ = std::move(tip); }
    /// The menu the provider builds now; nothing without one.
    std::shared_ptr<Menu> menu() const;
    void setMenuProvider(MenuProvider provider) { menuProvider_ = std::move(provider); }
    /// What a tray's secondary click (mostly the middle button) does.
    void setSecondaryAction(std::function<void()> action) { secondaryAction_ = std::move(action); }
    void performSecondaryAction() const;

private:
    friend class StatusBar;
    explicit StatusItem(double length);

    double length_;
    std::shared_ptr<View> view_;
    double viewWidth_ = 0;
    std::shared_ptr<Window> window_;
    std::weak_ptr<View> iconView_;
    std::string label_;
    ToolTip toolTip_;
    MenuProvider menuProvider_;
    std::function<void()> secondaryAction_;
};

/// The system's status bar, along the top of the main screen.
///
/// Thread contract: main thread only.
class StatusBar {
public:
    static constexpr double kThickness = 22;

    static StatusBar& systemStatusBar();

    /// A new item of `length` points, or of a length constant of `StatusItem`.
    std::shared_ptr<StatusItem> statusItem(double length);
    void removeStatusItem(const StatusItem& item);
    const std::vector<std::shared_ptr<StatusItem>>& items() const { return items_; }
    /// Whether `window` hosts one of the items.
    bool hostsWindow(const Window& window) const;
    /// Places every item's window again (after a length or view change).
    void layout();

private:
    std::vector<std::shared_ptr<StatusItem>> items_;
};

}  // namespace plat
