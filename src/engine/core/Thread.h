#pragma once

#include <pthread.h>

namespace PlimoPlayer {

/// One POSIX thread with default attributes.
/// Thread contract: `start`, `stop` and the destructor are called by the
/// owner on one thread, never by the thread itself.
class Thread {
public:
    using Entry = void* (*)(void*);

    Thread() = default;
    /// Joins a thread that is still started.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Runs `entry(argument)` on a new joinable thread. Returns 0, or the
    /// creation error (EBUSY when this object already runs a thread); the
    /// object is started only on success.
    int start(Entry entry, void* argument);
    /// As `start`, with the caller's creation attributes (null = defaults).
    int start(Entry entry, void* argument, const pthread_attr_t* attributes);
    /// Runs `entry(argument)` on a new detached thread, which nobody joins:
    /// the object stays not started. Returns 0 or the creation error.
    int startDetached(Entry entry, void* argument);
    /// Joins a started thread and returns the join result; 0 when not started.
    int stop();

    bool isStarted() const { return started_; }

private:
    bool started_ = false;
    pthread_t handle_{};
};

}  // namespace PlimoPlayer
