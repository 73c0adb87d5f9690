/*
 * Implements the signal as a flag under a mutex, with a condition variable to sleep on. The timed
 * waits all reduce to one absolute deadline.
 */
#include "engine/net/common/Event.h"

#include <chrono>

namespace common {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

std::int64_t SteadyNowNs() {
    return std::chrono::duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

Event::Event(std::int64_t defaultWaitMs) : defaultWaitMs_(defaultWaitMs) {}

void Event::Set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    condition_.notify_one();
}

bool Event::Wait() { return WaitUntil(SteadyNowNs() + defaultWaitMs_ * 1'000'000); }

// Widened before multiplying, since 32 bits would overflow from 2148 ms on.
bool Event::WaitFor(std::int32_t ms) { return WaitUntil(SteadyNowNs() + std::int64_t{ms} * 1'000'000); }

bool Event::WaitUntil(std::int64_t deadlineNs) {
    const steady_clock::time_point deadline{nanoseconds(deadlineNs)};
    std::unique_lock lock(mutex_);
    // The predicate ignores spurious wake-ups and returns at once if the flag was set earlier,
    // even when the deadline has passed.
    condition_.wait_until(lock, deadline, [this] { return signalled_; });
    const bool wasSet = signalled_;
    signalled_ = false;
    return wasSet;
}

void Event::WaitUntilSet() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
}

}  // namespace common
