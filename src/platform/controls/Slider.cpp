#include "platform/controls/Slider.h"

#include "platform/graphics/GraphicsContext.h"

#include <algorithm>

namespace plat {

void Slider::setMinValue(double value) {
    min_ = value;
    setDoubleValue(value_);
}

void Slider::setMaxValue(double value) {
    max_ = value;
    setDoubleValue(value_);
}

void Slider::setDoubleValue(double value) {
    value_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
    setNeedsDisplay();
}

void Slider::setValueFromEvent(const Event& event) {
    const Rect b = bounds();
    if (b.width() <= 0) return;
    const double x = convertPointFromView(event.locationInWindow, nullptr).x;
    setDoubleValue(min_ + std::clamp((x - b.minX()) / b.width(), 0.0, 1.0) * (max_ - min_));
}

void Slider::trackPress(const Event& event) {
    setValueFromEvent(event);
    if (continuous_) sendAction();
}

void Slider::trackDrag(const Event& event) {
    setValueFromEvent(event);
    if (continuous_) sendAction();
}

void Slider::mouseUp(const Event& event) {
    if (!isEnabled()) return;
    setValueFromEvent(event);
    sendAction();
}

void Slider::draw(GraphicsContext& context, const Rect& /*dirtyRect*/) {
    const Rect b = bounds();
    const double fraction = max_ != min_ ? (value_ - min_) / (max_ - min_) : 0;
    cairo_t* cr = context.cairo();
    cairo_rectangle(cr, b.minX(), b.midY() - 1, b.width(), 2);
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 1);
    cairo_fill(cr);
    cairo_rectangle(cr, b.minX(), b.midY() - 1, b.width() * fraction, 2);
    cairo_set_source_rgba(cr, 0.2, 0.4, 1, 1);
    cairo_fill(cr);
}

}  // namespace plat
