#pragma once

#include "engine/core/Mutex.h"

#include <pthread.h>

namespace PlimoPlayer {

/// One POSIX condition variable with default attributes. Waits may wake
/// spuriously, so callers wait in a loop over their own predicate.
class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    /// The caller holds `mutex`; it is released while waiting and held again on return.
    int wait(Mutex& mutex);
    /// As `wait`, giving up after `milliseconds` (ETIMEDOUT); measured on
    /// the monotonic clock, so changes of the wall clock do not matter.
    int waitFor(Mutex& mutex, int milliseconds);
    /// Wakes one waiter.
    int signal();
    /// Wakes every waiter.
    int broadcast();

private:
    pthread_cond_t condition_;
};

}  // namespace PlimoPlayer
