/*
 * Maps the pointer's horizontal position to a value in the range and draws a track filled up to
 * it. Press and drag arrive through Control's handlers and the hooks here; the release is
 * overridden whole.
 */
#include "platform/controls/Slider.h"

#include "platform/graphics/GraphicsContext.h"

#include <algorithm>

namespace plat {

void Slider::setMinValue(double value) {
    range_.setMin(value);
    setNeedsDisplay();
}

void Slider::setMaxValue(double value) {
    range_.setMax(value);
    setNeedsDisplay();
}

void Slider::setDoubleValue(double value) {
    range_.setValue(value);
    setNeedsDisplay();
}

void Slider::setValueFromEvent(const Event& event) {
    const Rect b = bounds();
    // Without width there is no position to divide by, so the value stays.
    if (b.width() <= 0) return;
    const double x = convertPointFromView(event.locationInWindow, nullptr).x;
    // Pointers beyond either end count as that end: 150 along a 100 wide slider gives fraction 1.
    setDoubleValue(range_.valueAt(std::clamp((x - b.minX()) / b.width(), 0.0, 1.0)));
}

void Slider::trackPress(const Event& event) {
    setValueFromEvent(event);
    if (continuous_) sendAction();
}

void Slider::trackDrag(const Event& event) {
    setValueFromEvent(event);
    if (continuous_) sendAction();
}

// Replaces Control's version, so a release outside the bounds still sends, whatever the mask says.
void Slider::mouseUp(const Event& event) {
    if (!isEnabled()) return;
    setValueFromEvent(event);
    sendAction();
}

void Slider::draw(GraphicsContext& context, const Rect& /*dirtyRect*/) {
    const Rect b = bounds();
    const double fraction = range_.fraction();
    cairo_t* cr = context.cairo();
    cairo_rectangle(cr, b.minX(), b.midY() - 1, b.width(), 2);
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 1);
    cairo_fill(cr);
    cairo_rectangle(cr, b.minX(), b.midY() - 1, b.width() * fraction, 2);
    cairo_set_source_rgba(cr, 0.2, 0.4, 1, 1);
    cairo_fill(cr);
}

}  // namespace plat
