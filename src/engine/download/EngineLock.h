#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace engine {

/// The one lock of the download engine: every engine operation on a task and
/// every task job runs under it. Not recursive. The nesting count (raised
/// after locking, lowered before unlocking) tells diagnostics whether someone
/// holds it. Meets the standard Lockable requirements for std::lock_guard.
///
/// Thread contract: any thread; lock order: after the download centre's locks,
/// before the stream registry and the stream locks.
class EngineLock {
public:
    void lock() {
        mutex_.lock();
        ++count_;
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        ++count_;
        return true;
    }
    void unlock() {
        --count_;
        mutex_.unlock();
    }
    std::int64_t NestingCount() const { return count_.load(); }

private:
    std::mutex mutex_;
    std::atomic<std::int64_t> count_{0};
};

}  // namespace engine
