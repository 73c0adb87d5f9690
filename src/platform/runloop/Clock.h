#pragma once

#include "platform/subscription/Subscription.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace plat {

/// The time source of run-loop timers and delayed dispatch. The process uses
/// the monotonic system clock unless a test installs a manual one.
///
/// Waiting code asks `isManual()`: a manual clock only moves when advanced,
/// so a wait for a deadline becomes a wait for the next advance, which every
/// subscriber hears about. Thread-safe.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual bool isManual() const = 0;
    /// Calendar time as this clock sees it (see `wallClockNow`).
    virtual std::chrono::system_clock::time_point wallNow() const { return std::chrono::system_clock::now(); }

    /// `onAdvance` runs, on the advancing thread, after every advance of a
    /// manual clock, and on the replacing thread once this clock stops being
    /// the current one, so that whoever follows it can move to the new one
    /// without looking now and then.
    Subscription subscribe(std::function<void()> onAdvance);

    /// The clock in use.
    static std::shared_ptr<Clock> current();
    /// `current()->now()`, without the lock and the shared count, which
    /// threads reading the time many times a pass contend for, while the
    /// system clock is in use.
    static TimePoint currentNow();
    /// Installs a clock (tests); nullptr restores the system clock. Install
    /// before creating timers or delayed work that should follow it.
    static void setCurrent(std::shared_ptr<Clock> clock);

protected:
    void notifyAdvanced();

private:
    std::mutex subscribersMutex_;
    std::map<int, std::function<void()>> subscribers_;
    int nextSubscriber_ = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool isManual() const override { return false; }
};

/// A clock that tests move by hand; it starts at the system clock's now.
/// Its calendar time starts at the wall time of its creation and moves only
/// with it, so an age measured across an advance is exactly the advance.
class ManualClock final : public Clock {
public:
    ManualClock();
    TimePoint now() const override;
    bool isManual() const override { return true; }
    std::chrono::system_clock::time_point wallNow() const override;
    void advance(Duration by);

private:
    mutable std::mutex mutex_;
    const TimePoint start_;
    const std::chrono::system_clock::time_point wallStart_;
    TimePoint now_;
};

/// Calendar time, moved along with a manual clock: the system's wall time,
/// or under a manual clock the wall time of its creation plus however far it
/// has been advanced. Code that decides by
/// date (a day's file, the age of a file) reads it, so tests can move days.
std::chrono::system_clock::time_point wallClockNow();
/// `wallClockNow` as whole seconds since 1970.
std::int64_t wallClockSeconds();
/// `wallClockNow` as seconds since 1970, with their fraction.
double wallClockSecondsWithFraction();

/// Converts seconds given as a double (the interface layer's unit).
constexpr Clock::Duration fromSeconds(double s) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

}  // namespace plat
