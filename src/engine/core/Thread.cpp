/*
 * Wraps one pthread; `started_` decides whether there is a thread to join: `start` sets it on
 * success, `stop` clears it, and the destructor goes through `stop`.
 */
#include "engine/core/Thread.h"

#include <cerrno>

namespace PlimoPlayer {

Thread::~Thread() { stop(); }

int Thread::start(Entry entry, void* argument) { return start(entry, argument, nullptr); }

int Thread::start(Entry entry, void* argument, const pthread_attr_t* attributes) {
    if (started_) return EBUSY;
    const int result = pthread_create(&handle_, attributes, entry, argument);
    started_ = result == 0;
    return result;
}

int Thread::startDetached(Entry entry, void* argument) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t handle;
    const int result = pthread_create(&handle, &attributes, entry, argument);
    pthread_attr_destroy(&attributes);
    return result;
}

int Thread::stop() {
    if (!started_) return 0;
    // Cleared before the join, so a second `stop`, the destructor's included, returns 0 instead of
    // joining the same handle twice.
    started_ = false;
    return pthread_join(handle_, nullptr);
}

}  // namespace PlimoPlayer
