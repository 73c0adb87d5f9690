#include "platform/controls/ProgressIndicator.h"

#include "platform/graphics/GraphicsContext.h"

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
    range_.setMin(value);
    setNeedsDisplay();
}

void ProgressIndicator::setMaxValue(double value) {
    range_.setMax(value);
    setNeedsDisplay();
}

void ProgressIndicator::setDoubleValue(double value) {
    range_.setValue(value);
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
    if (style_ != Style::Bar || indeterminate_ || (!animating_ && !displayedWhenStopped_) || range_.empty()) return;
    const Rect b = bounds();
    cairo_t* cr = context.cairo();
    cairo_rectangle(cr, b.minX(), b.minY(), b.width() * range_.fraction(), b.height());
    cairo_set_source_rgba(cr, 0.2, 0.4, 1, 1);
    cairo_fill(cr);
}

}  // namespace plat
