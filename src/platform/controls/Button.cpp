#include "platform/controls/Button.h"

namespace plat {

void Button::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    setNeedsDisplay();
}

void Button::advanceState() {
    if (type_ != Type::Push) state_ = state_ == kStateOn ? kStateOff : kStateOn;
}

void Button::performClick() {
    if (!isEnabled()) return;
    setHighlighted(true);
    advanceState();
    setHighlighted(false);
    sendAction();
}

void Button::trackPress(const Event&) { setHighlighted(true); }

void Button::trackDrag(const Event& event) { setHighlighted(isInside(event)); }

void Button::trackRelease(const Event&, bool inside) {
    setHighlighted(false);
    if (inside) advanceState();
}

}  // namespace plat
