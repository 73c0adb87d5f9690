/*
 * Turns touches into action calls and asks the bar's delegate for items; an unset action or a
 * delegate that is gone is passed over quietly.
 */
#include "platform/touchbar/TouchBar.h"

namespace plat {

TouchBarSegmentedControl::TouchBarSegmentedControl(std::array<std::string, kSegmentCount> images, SegmentAction action)
    : images_(std::move(images)), action_(std::move(action)) {}

void TouchBarSegmentedControl::press(int segment) {
    selected_ = segment;
    // Runs between select and release, so the action can read the touched segment from the
    // control.
    if (action_) action_(*this);
    if (momentary_) selected_ = -1;
}

TouchBarButton::TouchBarButton(std::string title, std::optional<std::string> image, Action action)
    : title_(std::move(title)), image_(std::move(image)), action_(std::move(action)) {}

void TouchBarButton::press() const {
    if (enabled_ && action_) action_();
}

std::shared_ptr<TouchBarItem> TouchBar::itemForIdentifier(const std::string& identifier) const {
    // Keeps the delegate alive during the call.
    const auto delegate = delegate_.lock();
    return delegate ? delegate->makeItemForIdentifier(identifier) : nullptr;
}

}  // namespace plat
