/*
 * Forwards to the pthread mutex calls; lock, tryLock and unlock return the POSIX result unchanged
 * for callers to check.
 */
#include "engine/core/Mutex.h"

namespace PlimoPlayer {

Mutex::Mutex() { pthread_mutex_init(&mutex_, nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

int Mutex::lock() { return pthread_mutex_lock(&mutex_); }

int Mutex::tryLock() { return pthread_mutex_trylock(&mutex_); }

int Mutex::unlock() { return pthread_mutex_unlock(&mutex_); }

}  // namespace PlimoPlayer
