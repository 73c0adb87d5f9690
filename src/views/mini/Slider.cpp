/*
 * Turns a value into bar widths and a knob position, and pointer positions back into a value. A
 * frame change runs the layout steps in order: the track is placed, the cached and played parts
 * are sized along it, and the knob goes to the end of the played part; a new value reruns just the
 * steps it affects. A press moves the value to the pointer, and until release or disabling,
 * setCurrent is ignored. Knob visibility is worked out in one place from the enabled, hover and
 * press state.
 */
#include "views/mini/Slider.h"

#include "platform/graphics/Image.h"
#include "platform/layer/Animation.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/view/TrackingArea.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned kTrackingOptions = plat::kTrackingMouseEnteredAndExited | plat::kTrackingActiveInActiveApp;

// A value that is not finite would reach the layers' geometry as NaN.
bool usable(double value) { return std::isfinite(value); }

}  // namespace

std::shared_ptr<Slider> Slider::create(const plat::Rect& frame) {
    // Two steps, because setUp calls shared_from_this, which needs a shared_ptr to own the slider
    // already.
    std::shared_ptr<Slider> slider(new Slider(frame));
    slider->setUp();
    return slider;
}

void Slider::setUp() {
    backLayer_ = std::make_shared<plat::Layer>();
    cacheLayer_ = std::make_shared<plat::Layer>();
    forLayer_ = std::make_shared<plat::Layer>();
    ballLayer_ = std::make_shared<plat::ShapeLayer>();
    const auto self = std::static_pointer_cast<Slider>(shared_from_this());
    setWantsLayer(true);
    layer()->setBackgroundColor(plat::Color::clear());
    // The order is the stacking order: track lowest, then the cached part, the played part and the
    // knob on top.
    for (const std::shared_ptr<plat::Layer>& sublayer :
         {backLayer_, cacheLayer_, forLayer_, std::static_pointer_cast<plat::Layer>(ballLayer_)}) {
        sublayer->setDelegate(self);
        layer()->addSublayer(sublayer);
    }
    backLayer_->setBackgroundColor(backgroundColor_);
    cacheLayer_->setBackgroundColor(cacheColor_);
    forLayer_->setBackgroundColor(foregroundColor_);
    // Made in code with its frame, the slider is laid out as after a resize.
    frameChanged();
    updateTrackingAreas();
    frameSubscription_ = observeFrame(0, [this](const plat::Rect&) { frameChanged(); });
}

void Slider::updateTrackingAreas() {
    // An area is made for the bounds of the moment, so the old one is removed first; otherwise
    // areas would pile up with each update.
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    trackingArea_ = std::make_shared<plat::TrackingArea>(bounds(), kTrackingOptions, shared_from_this());
    addTrackingArea(trackingArea_);
}

void Slider::frameChanged() {
    // The order matters: the parts read the track's y, their width may depend on the knob's width,
    // and the knob is placed by the end of the played part.
    layoutTrack();
    const double height = frame().height();
    ballLayer_->setFrame({0, 0, height, height});
    updatePart(*cacheLayer_, cacheCurrent_);
    updatePart(*forLayer_, current_);
    updateBallPosition();
}

// ---- Values ----

void Slider::setMax(double max) {
    if (!usable(max) || max == max_) return;
    max_ = max;
}

void Slider::setMin(double min) {
    if (usable(min)) min_ = min;
}

void Slider::setCurrent(double current) {
    if (mouseDown_ || !usable(current) || current == current_) return;
    current_ = current;
    updatePart(*forLayer_, current_);
    updateBallPosition();
}

void Slider::setCacheCurrent(double cacheCurrent) {
    if (!usable(cacheCurrent) || cacheCurrent == cacheCurrent_) return;
    cacheCurrent_ = cacheCurrent;
    updatePart(*cacheLayer_, cacheCurrent_);
}

// ---- Look ----

void Slider::setBackgroundColor(const plat::Color& color) {
    backgroundColor_ = color;
    backLayer_->setBackgroundColor(color);
}

void Slider::setForegroundColor(const plat::Color& color) {
    foregroundColor_ = color;
    forLayer_->setBackgroundColor(color);
}

void Slider::setCacheColor(const plat::Color& color) {
    cacheColor_ = color;
    cacheLayer_->setBackgroundColor(color);
}

void Slider::setBallColor(const plat::Color& color) {
    ballColor_ = color;
    ballLayer_->setFillColor(color);
    rebuildBall();
}

void Slider::setSlideBallImage(std::shared_ptr<plat::Image> image) {
    slideBallImage_ = std::move(image);
    rebuildBall();
}

void Slider::setLineHeight(unsigned lineHeight) {
    lineHeight_ = lineHeight;
    layoutTrack();
}

void Slider::setShowBall(bool on) {
    showBall_ = on;
    updateBallVisible();
}

void Slider::setShowWhenEnter(bool on) {
    showWhenEnter_ = on;
    updateBallVisible();
}

void Slider::setEnabled(bool on) {
    Control::setEnabled(on);
    if (!on) mouseDown_ = false;
    updateBallVisible();
}

// ---- Geometry ----

double Slider::span() const {
    // The fraction of the range is dropped and 0 becomes 1, so partWidth does not divide by zero:
    // a range of 100.7 counts as 100, one of 0.5 as 1.
    const double span = std::trunc(max_ - min_);
    return span == 0 ? 1 : span;
}

void Slider::layoutTrack() {
    const plat::Rect b = bounds();
    // Height 8 and line height 2 give 4 - 1 = 3; the line height is halved as an integer, so 3
    // also takes off 1.
    const double y = std::round(b.height() * 0.5 - static_cast<double>(lineHeight_ / 2));
    backLayer_->setFrame({0, y, b.width(), static_cast<double>(lineHeight_)});
}

double Slider::partWidth(double value) const {
    const double width = bounds().width();
    double part = 0;
    if (!showInside_) {
        part = value * width / span();
    } else if (value != 0) {
        // Room for half a knob is kept at both ends. With width 220, a knob 8 wide and a range of
        // 0 to 100, value 50 gives 4 + 212 * 0.5 = 110, and the maximum gives 212 + 8 = 220. Value
        // 0 skips this and draws nothing.
        const double half = std::trunc(ballLayer_->frame().width() * 0.5);
        const double inner = (width - 2 * half) * value / span();
        part = value == max_ ? inner + 2 * half : half + inner;
    }
    // A value past `max` (or below `min`) still draws within the track.
    return std::clamp(part, 0.0, std::max(width, 0.0));
}

void Slider::updatePart(plat::Layer& part, double value) {
    const plat::Rect track = backLayer_->frame();
    part.setFrame({0, track.origin.y, partWidth(value), static_cast<double>(lineHeight_)});
}

void Slider::updateBallPosition() {
    const plat::Rect played = forLayer_->frame();
    const double end = std::trunc(played.origin.x + played.width());
    const double ballWidth = ballLayer_->frame().width();
    const double height = frame().height();
    double x = 0;
    // With the same numbers x is 106 at value 50, 212 at the maximum and 0 at zero, which keeps
    // the knob within the track.
    if (showInside_) {
        if (current_ == max_ && current_ != 0) x = end - ballWidth;
        else if (current_ == 0) x = end;
        else x = end - ballWidth * 0.5;
    } else if (!ballInside_) {
        x = end - height * 0.5;
    } else {
        // The knob starts where the played part ends but is held back at the right edge: with
        // width 220 and height 8, x stops at 212.
        x = std::min(end, frame().width() - height);
    }
    x = std::trunc(x);
    if (!slideBallImage_) {
        ballLayer_->setFrame({x, 0, height, height});
        return;
    }
    const plat::Size picture = slideBallImage_->size();
    ballLayer_->setFrame({x, std::round((height - picture.height) * 0.5), picture.width, picture.height});
}

void Slider::rebuildBall() {
    if (slideBallImage_) {
        ballLayer_->setContents(slideBallImage_);
        return;
    }
    ballLayer_->setContents(nullptr);
    const double height = frame().height();
    // The oval is inset by 1 on each side, so a height of 8 gives a circle 6 wide.
    ballLayer_->setPath(plat::Path::oval({1, 1, height - 2, height - 2}));
    ballLayer_->setFillColor(ballColor_);
    ballLayer_->setStrokeColor(plat::Color::clear());
}

void Slider::updateBallVisible() {
    // A press counts like hovering, so the knob stays visible when a drag leaves the slider.
    const bool hidden = !isEnabled() || !showBall_ || (showWhenEnter_ && !mouseEnter_ && !mouseDown_);
    // Setting the same state would replay the knob's scale animation.
    if (ballLayer_->isHidden() != hidden) ballLayer_->setHidden(hidden);
}

// ---- Mouse ----

void Slider::takeValueFrom(const plat::Event& event) {
    const double width = frame().width();
    const double x = std::trunc(convertPointFromView(event.locationInWindow, nullptr).x);
    const double clamped = std::clamp(x, 0.0, std::trunc(width));
    // Written directly, since setCurrent refuses values during a press. With a range of 0 to 100
    // and width 220, x 110 gives 50, and x 300 is clamped to 220 and gives 100.
    current_ = (max_ - min_) * clamped / width;
    updatePart(*forLayer_, current_);
    updateBallPosition();
}

void Slider::mouseDown(const plat::Event& event) {
    // A slider without width has no position to point at.
    if (!isEnabled() || !(frame().width() > 0)) return;
    mouseDown_ = true;
    // The press moves the bar without telling the owner; a click with no drag is reported once, on
    // release.
    takeValueFrom(event);
}

void Slider::mouseDragged(const plat::Event& event) {
    if (!isEnabled() || !mouseDown_) return;
    takeValueFrom(event);
    if (dragAction_) dragAction_(*this);
}

void Slider::mouseUp(const plat::Event& /*event*/) {
    if (!isEnabled() || !mouseDown_) return;
    // Cleared before the action runs, so the owner can call setCurrent from inside it.
    mouseDown_ = false;
    updateBallVisible();
    if (changeAction_) changeAction_(*this);
}

void Slider::mouseEntered(const plat::Event& event) {
    mouseEnter_ = true;
    updateBallVisible();
    Control::mouseEntered(event);
}

void Slider::mouseExited(const plat::Event& event) {
    mouseEnter_ = false;
    updateBallVisible();
    Control::mouseExited(event);
}

// ---- Layer delegate ----

plat::ActionAnswer Slider::actionForLayer(plat::Layer& layer, const std::string& key) {
    if (&layer != ballLayer_.get() || key != "hidden") return plat::ActionAnswer::none();
    // Asked before the change: a knob that still reads hidden is showing.
    const bool showing = layer.isHidden();
    auto scale = std::make_shared<plat::BasicAnimation>("transform.scale");
    scale->setFromValue(plat::LayerValue(showing ? 0.0 : 1.0));
    scale->setToValue(plat::LayerValue(showing ? 1.0 : 0.0));
    return plat::ActionAnswer::run(scale);
}
