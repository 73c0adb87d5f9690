/*
 * Keeps a row of borderless windows, one per status item, packed leftwards from the top right
 * corner of the main screen. The bar's list owns the items, and its order is the order of placing.
 * Adding or removing an item, or changing its length or view, ends in a full `layout` pass that
 * reads each item's `width`.
 */
#include "platform/view/StatusBar.h"

#include "platform/view/Menu.h"
#include "platform/view/Screen.h"
#include "platform/view/Window.h"

#include <algorithm>

namespace plat {

StatusItem::StatusItem(double length)
    : length_(length), window_(Window::create({0, 0, 0, StatusBar::kThickness}, kWindowStyleBorderless)) {
    window_->setLevel(kStatusWindowLevel);
    window_->setOpaque(false);
    window_->setBackgroundColor(Color::clear());
}

StatusItem::~StatusItem() { window_->close(); }

void StatusItem::setLength(double length) {
    length_ = length;
    StatusBar::systemStatusBar().layout();
}

void StatusItem::setView(std::shared_ptr<View> view) {
    // Taken before the window sizes the view to itself.
    viewWidth_ = view ? view->frame().width() : 0;
    view_ = std::move(view);
    if (view_) window_->setContentView(view_);
    StatusBar::systemStatusBar().layout();
}

// The two constants are negative, so they are tested before the clamp: -2 gives 22, -1 gives the
// stored view width, -5 gives 0 and 40 stays 40.
double StatusItem::width() const {
    if (length_ == kSquareLength) return StatusBar::kThickness;
    if (length_ == kVariableLength) return viewWidth_;
    return std::max(0.0, length_);
}

std::shared_ptr<Menu> StatusItem::menu() const { return menuProvider_ ? menuProvider_() : nullptr; }

void StatusItem::performSecondaryAction() const {
    if (secondaryAction_) secondaryAction_();
}

StatusBar& StatusBar::systemStatusBar() {
    static StatusBar bar;
    return bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItem(double length) {
    std::shared_ptr<StatusItem> item(new StatusItem(length));
    items_.push_back(item);
    item->window_->orderFront();
    layout();
    return item;
}

// Matches by address, not by value. The erase may drop the last reference to `item`, so it must
// not be used after that point.
void StatusBar::removeStatusItem(const StatusItem& item) {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == &item; });
    if (it == items_.end()) return;
    (*it)->window_->orderOut();
    items_.erase(it);
    layout();
}

bool StatusBar::hostsWindow(const Window& window) const {
    return std::any_of(items_.begin(), items_.end(), [&](const auto& item) { return item->window_.get() == &window; });
}

// On a 1440 by 900 screen at the origin, items 22 and 100 wide land at x 1418 and 1318, both at y
// 878.
void StatusBar::layout() {
    const Rect screen = Screen::mainScreen()->frame();
    double right = screen.maxX();
    for (const auto& item : items_) {
        const double width = item->width();
        right -= width;
        item->window_->setFrame({right, screen.maxY() - kThickness, width, kThickness});
    }
}

}  // namespace plat
