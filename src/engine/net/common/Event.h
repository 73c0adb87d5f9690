#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace common {

/// An auto-reset signal: one `Set` releases one wait, and a `Set` that nobody
/// waits for stays until the next wait consumes it. Several `Set` calls before
/// a wait count as one.
///
/// Thread contract: every method may be called from any thread. The event's
/// own mutex guards only the flag; callers may hold their own locks while
/// calling `Set` (never the reverse: no callback runs under the event's lock).
class Event {
public:
    /// `defaultWaitMs` is the period of `Wait()`.
    explicit Event(std::int64_t defaultWaitMs);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    /// Sets the flag and wakes one waiting thread.
    void Set();
    /// `WaitFor` with the default period.
    bool Wait();
    /// Waits until the flag is set or `ms` milliseconds have passed; true when
    /// it was set. The flag is clear on return either way.
    bool WaitFor(std::int32_t ms);
    /// The same with an absolute deadline on the steady clock, in nanoseconds.
    bool WaitUntil(std::int64_t deadlineNs);
    /// Waits, with no time-out, until the flag is set, and clears it: for a
    /// thread that has nothing to do until somebody sets it.
    void WaitUntilSet();

private:
    std::condition_variable condition_;
    std::mutex mutex_;
    bool signalled_ = false;
    const std::int64_t defaultWaitMs_;
};

/// The steady clock's now in nanoseconds, the time base of `Event::WaitUntil`
/// and of the pool's due times.
std::int64_t SteadyNowNs();

}  // namespace common
