#pragma once

#include <pthread.h>

namespace PlimoPlayer {

/// One POSIX mutex with default attributes (not recursive).
/// Thread contract: any thread; `lock` and `unlock` pair up on one thread.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    /// Both return the POSIX result (0 on success).
    int lock();
    int unlock();
    /// Takes the mutex only when it is free: 0, or EBUSY without waiting.
    int tryLock();

    pthread_mutex_t* native() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
};

/// Holds a `Mutex` locked for the rest of a scope.
class AutoMutex {
public:
    explicit AutoMutex(Mutex* mutex) : mutex_(mutex) { mutex_->lock(); }
    ~AutoMutex() { mutex_->unlock(); }
    AutoMutex(const AutoMutex&) = delete;
    AutoMutex& operator=(const AutoMutex&) = delete;

private:
    Mutex* const mutex_;
};

}  // namespace PlimoPlayer
