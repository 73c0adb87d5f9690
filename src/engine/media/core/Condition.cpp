/*
 * Thin wrapper over a pthread condition variable: wait needs the mutex already locked, and callers
 * must recheck their state because wakeups can be spurious.
 */
#include "engine/media/core/Condition.h"

namespace PlimoPlayer {

Condition::Condition() { pthread_cond_init(&condition_, nullptr); }

Condition::~Condition() { pthread_cond_destroy(&condition_); }

int Condition::wait(Mutex& mutex) { return pthread_cond_wait(&condition_, mutex.native()); }

int Condition::signal() { return pthread_cond_signal(&condition_); }

}  // namespace PlimoPlayer
