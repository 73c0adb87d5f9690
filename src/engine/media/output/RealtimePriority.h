#pragma once

#include "engine/core/Thread.h"

namespace PlimoPlayer {

/// Decode threads may ask for round-robin real-time scheduling only when
/// the process allows it (off unless the host turns it on; tests and CI
/// leave it off). Any thread may change or read the setting.
void allowRealtimePriority(bool allowed);
bool isRealtimePriorityAllowed();

/// Starts `thread` at the highest round-robin priority when allowed, and
/// raises the calling thread to it as well; when any step is refused, or
/// not allowed, the thread starts with default attributes. Returns the
/// thread's creation result.
int startDecodeThread(Thread& thread, Thread::Entry entry, void* argument);

}  // namespace PlimoPlayer
