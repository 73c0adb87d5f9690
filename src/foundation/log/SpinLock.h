#pragma once

#include <atomic>
#include <sched.h>

namespace applog {

/// A lock that a signal handler may take: no futex table, no allocation. It
/// is held only for copies into or out of a buffer.
class SpinLock {
public:
    void lock() noexcept {
        while (locked_.test_and_set(std::memory_order_acquire)) ::sched_yield();
    }
    /// Gives up after `attempts` yields; a crash handler must not wait forever
    /// on a lock that its own thread may hold.
    bool tryLock(int attempts) noexcept {
        for (int i = 0; i < attempts; ++i) {
            if (!locked_.test_and_set(std::memory_order_acquire)) return true;
            ::sched_yield();
        }
        return false;
    }
    void unlock() noexcept { locked_.clear(std::memory_order_release); }

private:
    std::atomic_flag locked_;
};

}  // namespace applog
