#include "platform/controls/ProgressIndicator.h"

#include "platform/graphics/GraphicsContext.h"

#include <algorithm>

namespace plat {

void ProgressIndicator::setStyle(Style style) {
    style_ = style;
    setNeedsDisplay();
}

void ProgressIndicator::setIndeterminate(bool on) {
    indeterminate_ = on;
    setNeedsDisplay();
}

void ProgressIndicator::setMinValue(double value) {
    min_ = value;
    setDoubleValue(value_);
}

void ProgressIndicator::setMaxValue(double value) {
    max_ = value;
    setDoubleValue(value_);
}

void ProgressIndicator::setDoubleValue(double value) {
    value_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
    setNeedsDisplay();
}

void ProgressIndicator::setDisplayedWhenStopped(bool on) {
    displayedWhenStopped_ = on;
    setNeedsDisplay();
}

void ProgressIndicator::startAnimation() {
    animating_ = true;
    setNeedsDisplay();
}

void ProgressIndicator::stopAnimation() {
    animating_ = false;
    setNeedsDisplay();
}

void ProgressIndicator::draw(GraphicsContext& context, const Rect& /*dirtyRect*/) {
    if (style_ != Style::Bar || indeterminate_ || (!animating_ && !displayedWhenStopped_) || max_ == min_) return;
    const Rect b = bounds();
    cairo_t* cr = context.cairo();
    cairo_rectangle(cr, b.minX(), b.minY(), b.width() * (value_ - min_) / (max_ - min_), b.height());
    cairo_set_source_rgba(cr, 0.2, 0.4, 1, 1);
    cairo_fill(cr);
}

}  // namespace plat
