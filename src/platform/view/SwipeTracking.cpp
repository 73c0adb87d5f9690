/*
 * Turns a window's horizontal scroll deltas into progress calls to a handler, with at most one
 * swipe per window. `trackSwipeEvent` stores a record under the window's address and reports the
 * first event. `feedSwipe` passes later events through the same `report` until an ended or
 * cancelled phase erases the record.
 */
#include "platform/view/SwipeTracking.h"

#include "platform/runloop/RunLoop.h"
#include "platform/view/Window.h"

#include <algorithm>
#include <map>

namespace plat {

namespace {

struct Swipe {
    double accumulated = 0;
    double dampenMin = 0;
    double dampenMax = 0;
    SwipeHandler handler;
};

/// The swipe in progress per window.
std::map<const Window*, Swipe>& swipes() {
    static std::map<const Window*, Swipe> inProgress;
    return inProgress;
}

bool& enabled() {
    static bool on = true;
    return on;
}

/// Adds the event's delta and reports; true when the gesture ended.
bool report(Swipe& swipe, const Window& window, const Event& event, unsigned phase) {
    swipe.accumulated += event.scrollingDeltaX;
    const double width = window.frame().width();
    // Deltas of 30 and 50 in a window 400 wide give 0.2, or 0.1 if `dampenMax` is 0.1. The sum
    // itself is not clamped, so an overshoot has to be scrolled back before the amount moves.
    // `dampenMin` must not exceed `dampenMax`, as `std::clamp` requires.
    const double amount = std::clamp(width > 0 ? swipe.accumulated / width : 0.0, swipe.dampenMin, swipe.dampenMax);
    swipe.handler(amount, phase, false);
    if (phase != kEventPhaseEnded && phase != kEventPhaseCancelled) return false;
    // Captures copies, because the callers erase the record before this runs.
    RunLoop::main().perform([handler = swipe.handler, amount, phase] { handler(amount, phase, true); });
    return true;
}

}  // namespace

bool isSwipeTrackingFromScrollEventsEnabled() { return enabled(); }
void setSwipeTrackingFromScrollEventsEnabled(bool on) { enabled() = on; }

bool trackSwipeEvent(const Event& event, unsigned, double dampenMin, double dampenMax, SwipeHandler handler) {
    const auto window = event.window.lock();
    if (!enabled() || !window || !handler) return false;
    auto& swipe = swipes()[window.get()];
    swipe = {0, dampenMin, dampenMax, std::move(handler)};
    if (report(swipe, *window, event, kEventPhaseBegan)) swipes().erase(window.get());
    return true;
}

bool feedSwipe(const Event& event) {
    const auto window = event.window.lock();
    if (!window) return false;
    const auto it = swipes().find(window.get());
    if (it == swipes().end()) return false;
    // An event with neither end bit counts as changed, whatever its own phase says.
    const unsigned phase = event.phase & (kEventPhaseEnded | kEventPhaseCancelled) ? event.phase : kEventPhaseChanged;
    // The handler may start another swipe: report from a copy.
    Swipe swipe = it->second;
    const bool ended = report(swipe, *window, event, phase);
    if (ended) swipes().erase(window.get());
    else swipes()[window.get()] = std::move(swipe);
    return true;
}

}  // namespace plat
