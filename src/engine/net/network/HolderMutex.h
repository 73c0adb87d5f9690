#pragma once

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

namespace communicate::detail {

/// A plain mutex that knows its holder, so that a debug build reports a
/// thread locking it again (a callback run under it calling back in) instead
/// of hanging.
class HolderMutex {
public:
    void lock() {
        assert(holder_.load() != std::this_thread::get_id() && "lock taken again by its holder");
        mutex_.lock();
        holder_ = std::this_thread::get_id();
    }
    void unlock() {
        holder_ = std::thread::id{};
        mutex_.unlock();
    }
    /// For debug checks of a "called with the lock held" contract.
    bool HeldByCurrentThread() const { return holder_.load() == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> holder_{};
};

}  // namespace communicate::detail
