#pragma once

#include "platform/runloop/Clock.h"
#include "platform/value/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace plat {

/// A timer that a run loop fires on its own thread, in the modes it was added
/// to. A one-shot timer invalidates itself after firing; a repeating timer
/// moves to its next multiple of the interval, skipping firings it missed.
/// A repeating timer's interval is at least 0.1 ms; shorter ones, zero and
/// negative ones included, are raised to that.
///
/// `invalidate` and `isValid` may be called from any thread; the rest from
/// the thread of the loop that runs the timer.
class RunLoopTimer : public std::enable_shared_from_this<RunLoopTimer> {
public:
    using Action = std::function<void(RunLoopTimer&)>;

    /// A timer first due `interval` from now on the current clock.
    static std::shared_ptr<RunLoopTimer> create(Clock::Duration interval, bool repeats, Action action,
                                                Value userInfo = {});
    /// The same, added to the current thread's run loop in the default mode.
    static std::shared_ptr<RunLoopTimer> scheduled(Clock::Duration interval, bool repeats, Action action,
                                                   Value userInfo = {});

    Clock::Duration interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    const Value& userInfo() const { return userInfo_; }
    Clock::TimePoint fireDate() const;

    /// Runs the action now; a one-shot timer is then invalid.
    void fire();
    void invalidate() { valid_ = false; }
    bool isValid() const { return valid_; }

    /// Called by the run loop when the timer is due: fires it and, for a
    /// repeating timer, moves the fire date past `now`.
    void fireDue(Clock::TimePoint now);

    RunLoopTimer(Clock::Duration interval, bool repeats, Action action, Value userInfo, Clock::TimePoint firstFire);

private:
    const Clock::Duration interval_;
    const bool repeats_;
    const Action action_;
    const Value userInfo_;
    mutable std::mutex dateMutex_;
    Clock::TimePoint fireDate_;
    std::atomic<bool> valid_{true};
};

/// Invalidates a held timer and lets it go; nothing when none is held.
inline void stopTimer(std::shared_ptr<RunLoopTimer>& timer) {
    if (timer) timer->invalidate();
    timer.reset();
}

}  // namespace plat
