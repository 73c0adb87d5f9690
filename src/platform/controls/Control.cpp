/*
 * Turns mouse events into action sends: while enabled, a handler runs the subclass's track hook,
 * then sends if the mask names that event.
 */
#include "platform/controls/Control.h"

namespace plat {

bool Control::sendAction() {
    if (!enabled_) return false;
    return plat::sendAction(action_, target(), this);
}

void Control::performClick() {
    if (!enabled_) return;
    sendAction();
}

bool Control::isInside(const Event& event) const {
    return bounds().contains(convertPointFromView(event.locationInWindow, nullptr));
}

void Control::mouseDown(const Event& event) {
    if (!enabled_) return;
    // The hook runs before the send, so the target sees the state this event left.
    trackPress(event);
    if (sendOnMask_ & kSendOnLeftMouseDown) sendAction();
}

void Control::mouseDragged(const Event& event) {
    if (!enabled_) return;
    trackDrag(event);
    if (sendOnMask_ & kSendOnLeftMouseDragged) sendAction();
}

void Control::mouseUp(const Event& event) {
    if (!enabled_) return;
    const bool inside = isInside(event);
    trackRelease(event, inside);
    // A release outside still reaches trackRelease, but sends nothing.
    if ((sendOnMask_ & kSendOnLeftMouseUp) && inside) sendAction();
}

}  // namespace plat
