#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/Wait.h"

namespace test {

/// A one-way latch that a test opens to let a blocked thread go on. Waits
/// are bounded, so a fault shows up as a failed expectation, not a hang.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }

    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, scaled(timeout), [this] { return open_; });
    }

    bool isOpen() {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

}  // namespace test
