#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace plat {

/// A counting semaphore whose wait can time out (in real time). Thread-safe.
class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value = 0) : value_(value) {}

    void signal() {
        // Notify under the lock: a waiter may destroy the semaphore as soon
        // as it sees the count.
        std::lock_guard lock(mutex_);
        ++value_;
        available_.notify_one();
    }

    /// False when the timeout passed first.
    bool wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt) {
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return value_ > 0; };
        if (!timeout) {
            available_.wait(lock, ready);
        } else if (!available_.wait_for(lock, *timeout, ready)) {
            return false;
        }
        --value_;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable available_;
    long value_;
};

}  // namespace plat
