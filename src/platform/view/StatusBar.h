#pragma once

#include "platform/value/Value.h"

#include <memory>
#include <vector>

namespace plat {

class View;
class Window;

/// An item of the status bar: a custom view hosted in a headless window as
/// high as the bar and as wide as the item, placed from the screen's top
/// right corner leftwards in the order the items were made.
class StatusItem : public Object {
public:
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

private:
    friend class StatusBar;
    explicit StatusItem(double length);

    double length_;
    std::shared_ptr<View> view_;
    double viewWidth_ = 0;
    std::shared_ptr<Window> window_;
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
    /// Places every item's window again (after a length or view change).
    void layout();

private:
    std::vector<std::shared_ptr<StatusItem>> items_;
};

}  // namespace plat
