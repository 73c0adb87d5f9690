#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "support/Wait.h"

namespace test {

/// What a test double was told, in the order it was told, by any thread.
/// Readers get copies, so a test can look while the code under test goes
/// on adding; waits are bounded, so a fault shows as a failed expectation,
/// not a hang.
template <class Call>
class RecordedCalls {
public:
    // Notifies under the lock: a waiter that wakes may end the test and
    // destroy the list, which must not happen while this call still uses it.
    void add(Call call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }

    std::vector<Call> snapshot() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    /// The calls so far, leaving none behind.
    std::vector<Call> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return calls_.size();
    }

    void clear() {
        const std::lock_guard lock(mutex_);
        calls_.clear();
    }

    /// Until at least `count` calls came.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return waitUntil([count](const std::vector<Call>& calls) { return calls.size() >= count; }, timeout);
    }

    /// Until `holds` is true of the calls so far; it runs under the lock.
    template <class Holds>
    bool waitUntil(Holds holds, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, scaled(timeout), [&] { return holds(std::as_const(calls_)); });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
};

}  // namespace test
