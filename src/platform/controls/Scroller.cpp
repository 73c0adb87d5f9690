/*
 * Holds a clamped value and knob proportion and draws the knob they describe. knobRect turns both
 * into a rectangle along the longer side, and drawKnob, which a subclass may replace, fills it.
 */
#include "platform/controls/Scroller.h"

#include "platform/graphics/GraphicsContext.h"

#include <algorithm>

namespace plat {

void Scroller::setValue(double value) {
    value_ = std::clamp(value, 0.0, 1.0);
    setNeedsDisplay();
}

void Scroller::setKnobProportion(double proportion) {
    knobProportion_ = std::clamp(proportion, 0.0, 1.0);
    setNeedsDisplay();
}

void Scroller::setScrollerStyle(ScrollerStyle style) {
    style_ = style;
    setNeedsDisplay();
}

double Scroller::scrollerWidth(ControlSize size, ScrollerStyle /*style*/) const {
    switch (size) {
        case ControlSize::Regular: return 15;
        case ControlSize::Small: return 11;
        case ControlSize::Mini: return 9;
    }
    // Reached only by a ControlSize cast from a number outside the enum.
    return 15;
}

Rect Scroller::knobRect() const {
    const Rect b = bounds();
    const bool vertical = isVertical();
    const double track = vertical ? b.height() : b.width();
    // On a 100 long track, proportion 0.05 is raised to 18, and value 0.5 puts the knob at 41. A
    // track shorter than 18 is filled whole, so the offset is never negative.
    const double length = std::min(track, std::max(kMinimumKnobLength, knobProportion_ * track));
    const double offset = value_ * (track - length);
    if (vertical) return {b.minX(), b.minY() + offset, b.width(), length};
    return {b.minX() + offset, b.minY(), length, b.height()};
}

void Scroller::draw(GraphicsContext& context, const Rect& /*dirtyRect*/) { drawKnob(context); }

void Scroller::drawKnob(GraphicsContext& context) {
    const Rect knob = knobRect();
    cairo_t* cr = context.cairo();
    cairo_rectangle(cr, knob.minX(), knob.minY(), knob.width(), knob.height());
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
}

}  // namespace plat
