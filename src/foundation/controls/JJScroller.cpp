/*
 * Shows and hides an overlay scroller through its alpha alone. A new value raises the alpha and
 * arms a one-shot timer; when that fires, or when the pointer leaves, `fadeOut` animates the alpha
 * to 0. The pointer coming in raises the alpha again and cancels the timer. Drawing is separate
 * from this: it clears the dirty area and paints a narrow rounded knob.
 */
#include "foundation/controls/JJScroller.h"

#include "foundation/dispatch/BlockTimer.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"

namespace {

constexpr double kShowDuration = 0.1;
constexpr double kFadeOutDelay = 1.5;
constexpr double kFadeOutDuration = 0.3;

void animateAlpha(const std::shared_ptr<plat::View>& view, double alpha, double seconds) {
    plat::AnimationContext::runAnimationGroup([&](plat::AnimationContext& context) {
        context.setDuration(seconds);
        plat::animator(view).setAlphaValue(alpha);
    });
}

}  // namespace

std::shared_ptr<JJScroller> JJScroller::create(const plat::Rect& frame) {
    std::shared_ptr<JJScroller> scroller(new JJScroller(frame));
    scroller->commonInitializer();
    return scroller;
}

JJScroller::~JJScroller() { cancelFadeOut(); }

// Needs a `shared_ptr` that already owns the object, because `shared_from_this` is called here.
// That is why `create` runs it after construction and not in the constructor.
void JJScroller::commonInitializer() {
    constexpr unsigned kOptions =
        plat::kTrackingMouseEnteredAndExited | plat::kTrackingMouseMoved | plat::kTrackingActiveInActiveApp;
    addTrackingArea(std::make_shared<plat::TrackingArea>(bounds(), kOptions, shared_from_this()));
}

void JJScroller::cancelFadeOut() {
    if (pendingFadeOut_) pendingFadeOut_->invalidate();
    pendingFadeOut_.reset();
}

void JJScroller::setValue(double value) {
    Scroller::setValue(value);
    plat::animator(shared_from_this()).setAlphaValue(1.0);
    cancelFadeOut();
    // Each change replaces the pending timer, so during steady scrolling the 1.5 s count from the
    // last change. The weak capture keeps the timer from prolonging the scroller's life.
    pendingFadeOut_ =
        zq_scheduledTimerWithTimeInterval(kFadeOutDelay, false, [weak = std::weak_ptr<View>(shared_from_this())] {
            if (const auto view = weak.lock()) static_cast<JJScroller&>(*view).fadeOut();
        });
}

void JJScroller::fadeOut() {
    pendingFadeOut_.reset();
    animateAlpha(shared_from_this(), 0, kFadeOutDuration);
}

// Cancelling the timer keeps a fade armed by an earlier `setValue` from starting while the pointer
// rests on the scroller.
void JJScroller::mouseEntered(const plat::Event& /*event*/) {
    animateAlpha(shared_from_this(), 1.0, kShowDuration);
    cancelFadeOut();
}

void JJScroller::mouseMoved(const plat::Event& /*event*/) {
    // "At once" also stops a fade that is running, which would otherwise
    // take the alpha back down at its next tick.
    animateAlpha(shared_from_this(), 1.0, 0);
    setAlphaValue(1.0);
}

void JJScroller::mouseExited(const plat::Event& /*event*/) { fadeOut(); }

void JJScroller::draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) {
    context.saveGraphicsState();
    // With `copy`, the clear colour replaces the pixels and so erases the old knob; blended
    // normally it would change nothing. Restoring the state lets the knob blend as usual.
    context.setCompositeOperation(plat::CompositeOperation::copy);
    context.setFillColor(plat::Color::clear());
    context.fillRect(dirtyRect);
    context.restoreGraphicsState();
    drawKnob(context);
}

void JJScroller::drawKnob(plat::GraphicsContext& context) {
    constexpr double kKnobX = 2.0;
    constexpr double kKnobWidth = 9.0;
    constexpr double kRadius = 5.0;
    // `knobRect` supplies the vertical position and length; x and width are then fixed, which
    // leaves a 9-point knob inside the 15-point scroller.
    plat::Rect knob = knobRect();
    knob.origin.x = kKnobX;
    knob.size.width = kKnobWidth;
    context.setFillColor(plat::Color::white().withAlpha(0.15));
    context.fill(plat::Path::roundedRect(knob, kRadius, kRadius));
}
