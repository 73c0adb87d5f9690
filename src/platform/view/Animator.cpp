/*
 * Each setter reads the property's present value, captures it with the target and hands animate()
 * a function of progress. animate() applies progress 0 at once and leaves the rest to the shared
 * animation timer, with duration and timing copied from the current group. A map from object and
 * property to a token decides which animation is the running one.
 */
#include "platform/view/Animator.h"

#include "platform/layer/AnimationTimer.h"
#include "platform/layer/LayerValue.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

#include <map>
#include <utility>

namespace plat {

namespace {

/// The running animation of each (object, property): starting another
/// replaces it, so the old one stops at its next tick.
std::map<std::pair<const void*, int>, std::shared_ptr<int>>& running() {
    static std::map<std::pair<const void*, int>, std::shared_ptr<int>> tokens;
    return tokens;
}

enum Property { kFrame, kAlpha, kHidden, kBoundsOrigin, kWindowAlpha };

/// Runs `apply(progress)` at each tick for the current group's duration,
/// with progress 1 at the end.
void animate(const std::shared_ptr<void>& target, Property property, std::function<void(double)> apply) {
    const auto& group = AnimationContext::current();
    // After this call the map alone owns the token and the tick only watches it, so replacing the
    // map's entry is what ends the older animation.
    auto token = std::make_shared<int>(0);
    const std::pair<const void*, int> key{target.get(), property};
    running()[key] = token;
    const auto begin = Clock::current()->now();
    const double duration = group.duration();
    const TimingFunction timing = group.timingFunction();
    apply(0);
    // The tick does not keep the target alive. It does hold the group's completion, which is let
    // go when the timer drops the tick.
    AnimationTimer::shared().add([weakTarget = std::weak_ptr<void>(target), weakToken = std::weak_ptr<int>(token),
                                  apply = std::move(apply), hold = group.completion(), begin, duration, timing,
                                  key](Clock::TimePoint now) {
        if (weakTarget.expired() || weakToken.expired()) return false;
        const double elapsed = std::chrono::duration<double>(now - begin).count();
        // A duration of zero ends at the first tick and never reaches the division. With 0.25 s, a
        // tick at 0.1 s asks the timing for progress at 0.4.
        if (duration <= 0 || elapsed >= duration) {
            apply(1);
            running().erase(key);
            return false;
        }
        apply(timing.progress(elapsed / duration));
        return true;
    });
}

template <class T>
T mixed(const T& from, const T& to, double t) {
    // Both ends hold a T, and std::get throws if the result holds another type.
    return std::get<T>(interpolate(LayerValue(from), LayerValue(to), t));
}

}  // namespace

void ViewAnimator::setFrame(const Rect& frame) {
    View* view = view_.get();
    const Rect from = view->frame();
    // The end sets the requested frame itself, so no rounding from the interpolation remains.
    animate(view_, kFrame, [view, from, frame](double t) { view->setFrame(t >= 1 ? frame : mixed(from, frame, t)); });
}

// Shares the frame's key, so it also stops a running resize, at the size the view has now.
void ViewAnimator::setFrameOrigin(const Point& origin) { setFrame({origin, view_->frame().size}); }

void ViewAnimator::setAlphaValue(double alpha) {
    View* view = view_.get();
    const double from = view->alphaValue();
    animate(view_, kAlpha, [view, from, alpha](double t) { view->setAlphaValue(mixed(from, alpha, t)); });
}

void ViewAnimator::setHidden(bool hidden) {
    View* view = view_.get();
    animate(view_, kHidden, [view, hidden](double t) {
        // Showing happens in the call with 0 that animate() makes straight away, hiding in the one
        // with 1 at the end.
        if (hidden ? t >= 1 : t <= 0) view->setHidden(hidden);
    });
}

void ViewAnimator::setBoundsOrigin(const Point& origin) {
    View* view = view_.get();
    const Point from = view->bounds().origin;
    animate(view_, kBoundsOrigin, [view, from, origin](double t) { view->setBoundsOrigin(mixed(from, origin, t)); });
}

void WindowAnimator::setAlphaValue(double alpha) {
    Window* window = window_.get();
    const double from = window->alphaValue();
    animate(window_, kWindowAlpha, [window, from, alpha](double t) { window->setAlphaValue(mixed(from, alpha, t)); });
}

}  // namespace plat
