#pragma once

#include "platform/view/Event.h"

#include <functional>

namespace plat {

/// Follows a trackpad gesture's scroll events as a swipe. The handler gets
/// the amount (the horizontal scrolling deltas summed so far ÷ the window's
/// width, clamped to the dampening thresholds), the phase and whether the
/// gesture is complete: began on the first event, changed on each that
/// follows, ended (not complete) on the ended or cancelled one, then, at
/// the next turn of the main loop, the same phase complete. While it runs,
/// the window's scroll events feed it instead of its views.
using SwipeHandler = std::function<void(double amount, unsigned phase, bool complete)>;

/// Starts tracking at `event`, a scroll event of a window; false (and
/// nothing tracked) when the setting is off or the event has no window.
bool trackSwipeEvent(const Event& event, unsigned options, double dampenMin, double dampenMax, SwipeHandler handler);

/// The setting "swipe between pages with scroll events"; on by default.
bool isSwipeTrackingFromScrollEventsEnabled();
void setSwipeTrackingFromScrollEventsEnabled(bool enabled);

/// Hands a window's scroll event to the swipe in progress there; false
/// when none is (called by the window).
bool feedSwipe(const Event& event);

}  // namespace plat
