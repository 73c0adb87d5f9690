#pragma once

#include <memory>

/// Holds a lock for the life of a local scope: locks it when made, unlocks
/// it when destroyed. The lock is kept alive meanwhile.
template <class Lock>
class AutoLocker {
public:
    explicit AutoLocker(std::shared_ptr<Lock> locker) : lock_(std::move(locker)) { lock_->lock(); }
    ~AutoLocker() { lock_->unlock(); }
    AutoLocker(const AutoLocker&) = delete;
    AutoLocker& operator=(const AutoLocker&) = delete;

    const std::shared_ptr<Lock>& lock() const { return lock_; }

private:
    const std::shared_ptr<Lock> lock_;
};
