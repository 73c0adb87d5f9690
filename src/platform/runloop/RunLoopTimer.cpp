/*
 * Works out when a run loop timer is due and runs its action. A scheduled timer is built by create
 * and added to the calling thread's loop, which calls fireDue once the date is reached. That moves
 * a repeating timer's date on first, then goes through fire, which ends a one-shot.
 */
#include "platform/runloop/RunLoopTimer.h"

#include "platform/runloop/RunLoop.h"

#include <algorithm>

namespace plat {

namespace {

// A repeating timer with no interval would fire on every pass and starve the loop.
constexpr Clock::Duration kMinimumRepeatInterval = std::chrono::microseconds(100);

}  // namespace

RunLoopTimer::RunLoopTimer(Clock::Duration interval, bool repeats, Action action, Value userInfo,
                           Clock::TimePoint firstFire)
    : interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : interval),
      repeats_(repeats),
      action_(std::move(action)),
      userInfo_(std::move(userInfo)),
      fireDate_(firstFire) {}

std::shared_ptr<RunLoopTimer> RunLoopTimer::create(Clock::Duration interval, bool repeats, Action action,
                                                   Value userInfo) {
    return std::make_shared<RunLoopTimer>(interval, repeats, std::move(action), std::move(userInfo),
                                          Clock::current()->now() + interval);
}

std::shared_ptr<RunLoopTimer> RunLoopTimer::scheduled(Clock::Duration interval, bool repeats, Action action,
                                                      Value userInfo) {
    auto timer = create(interval, repeats, std::move(action), std::move(userInfo));
    RunLoop::current().addTimer(timer, RunLoopMode::Default);
    return timer;
}

Clock::TimePoint RunLoopTimer::fireDate() const {
    std::lock_guard lock(dateMutex_);
    return fireDate_;
}

void RunLoopTimer::fire() {
    // A timer that an earlier action of the same pass invalidated is still in the loop's due list,
    // and stops here.
    if (!valid_) return;
    // Keep the timer alive while its action runs, even if the action drops
    // the last outside reference.
    const auto self = shared_from_this();
    if (action_) action_(*this);
    if (!repeats_) invalidate();
}

void RunLoopTimer::fireDue(Clock::TimePoint now) {
    if (repeats_) {
        std::lock_guard lock(dateMutex_);
        // Skips whole intervals already gone by and keeps the rhythm: due at 100 ms, interval 10
        // ms, now 125 ms gives missed 2 and a next date of 130 ms.
        const auto missed = (now - fireDate_) / interval_;
        fireDate_ += interval_ * (missed + 1);
    }
    // Runs outside the date lock, so the action may call fireDate().
    fire();
}

}  // namespace plat
