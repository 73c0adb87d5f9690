/*
 * Wraps a POSIX condition variable whose timed waits run on the monotonic clock.
 */
#include "engine/core/Condition.h"

#include <ctime>

namespace PlimoPlayer {

Condition::Condition() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Must name the same clock that waitFor reads, since the deadline is an absolute time on it.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&condition_, &attributes);
    pthread_condattr_destroy(&attributes);
}

Condition::~Condition() { pthread_cond_destroy(&condition_); }

int Condition::wait(Mutex& mutex) { return pthread_cond_wait(&condition_, mutex.native()); }

int Condition::waitFor(Mutex& mutex, int milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The carry keeps tv_nsec below one second, as pthread_cond_timedwait requires: 1500 ms from
    // 700000000 ns gives 1200000000, so 2 seconds are added and 200000000 ns remain.
    const long long nanoseconds = deadline.tv_nsec + static_cast<long long>(milliseconds % 1000) * 1000000;
    deadline.tv_sec += milliseconds / 1000 + static_cast<time_t>(nanoseconds / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return pthread_cond_timedwait(&condition_, mutex.native(), &deadline);
}

int Condition::signal() { return pthread_cond_signal(&condition_); }

int Condition::broadcast() { return pthread_cond_broadcast(&condition_); }

}  // namespace PlimoPlayer
