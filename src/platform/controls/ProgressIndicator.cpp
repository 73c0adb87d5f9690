/*
 * Draws either a filled bar or a ring of fading spokes. The setters store state and ask for a
 * redraw; those that can change whether a spinner is turning also go through updateSpinTimer,
 * which creates or drops the repeating timer. Each tick moves the leading spoke and redraws, so
 * the animation lives in leadingSpoke_ and draw only reads it.
 */
#include "platform/controls/ProgressIndicator.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/runloop/RunLoopTimer.h"

#include <algorithm>
#include <cmath>

namespace plat {

ProgressIndicator::~ProgressIndicator() {
    if (spinTimer_) spinTimer_->invalidate();
}

void ProgressIndicator::setStyle(Style style) {
    style_ = style;
    // An animating bar has no timer, so switching style midway must start or stop one.
    updateSpinTimer();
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
    updateSpinTimer();
    setNeedsDisplay();
}

void ProgressIndicator::stopAnimation() {
    animating_ = false;
    updateSpinTimer();
    setNeedsDisplay();
}

void ProgressIndicator::updateSpinTimer() {
    const bool spin = animating_ && style_ == Style::Spinning;
    // The timer exists exactly while it is needed, so a second startAnimation returns here instead
    // of scheduling another timer.
    if (spin == (spinTimer_ != nullptr)) return;
    if (!spin) {
        spinTimer_->invalidate();
        spinTimer_.reset();
        return;
    }
    // The destructor invalidates the timer, so it never outlives `this`.
    spinTimer_ = RunLoopTimer::scheduled(kSpinStep, true, [this](RunLoopTimer&) {
        // Wraps from spoke 11 back to 0. Stopping leaves the value alone, so the next start goes
        // on from the same spoke.
        leadingSpoke_ = (leadingSpoke_ + 1) % kSpokes;
        setNeedsDisplay();
    });
}

namespace {

/// Dark spokes fading round the circle behind the leading one, as the
/// standard spinner looks; a filter on the layer may recolour them.
void drawSpokes(cairo_t* cr, const Rect& b, int leadingSpoke) {
    constexpr int kSpokes = ProgressIndicator::kSpokes;
    constexpr double kTurn = 6.283185307179586;
    const double radius = std::min(b.width(), b.height()) / 2;
    if (radius <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, b.midX(), b.midY());
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, radius * 0.16);
    for (int i = 0; i < kSpokes; ++i) {
        const double angle = kTurn * i / kSpokes;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        cairo_move_to(cr, c * radius * 0.45, s * radius * 0.45);
        // The round cap adds half the line width, 0.08 of the radius, so a spoke ends at 0.98 and
        // stays within the circle.
        cairo_line_to(cr, c * radius * 0.9, s * radius * 0.9);
        // Adding kSpokes keeps the remainder from going negative: with spoke 2 leading, spoke 5 is
        // (2 - 5 + 12) % 12 = 9 behind. Opacity then falls evenly from 1 at the leader to 0.3 at
        // 11 behind.
        const int behind = (leadingSpoke - i + kSpokes) % kSpokes;
        cairo_set_source_rgba(cr, 0.25, 0.25, 0.25, 1.0 - 0.7 * behind / (kSpokes - 1));
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace

void ProgressIndicator::draw(GraphicsContext& context, const Rect& /*dirtyRect*/) {
    if (style_ == Style::Spinning) {
        if (animating_ || displayedWhenStopped_) drawSpokes(context.cairo(), bounds(), leadingSpoke_);
        return;
    }
    // Only a determinate bar with a usable range draws; an indeterminate one shows nothing.
    if (style_ != Style::Bar || indeterminate_ || (!animating_ && !displayedWhenStopped_) || range_.empty()) return;
    const Rect b = bounds();
    cairo_t* cr = context.cairo();
    cairo_rectangle(cr, b.minX(), b.minY(), b.width() * range_.fraction(), b.height());
    cairo_set_source_rgba(cr, 0.2, 0.4, 1, 1);
    cairo_fill(cr);
}

}  // namespace plat
