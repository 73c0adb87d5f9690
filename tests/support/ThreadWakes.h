#pragma once

#include <cstdint>
#include <string>

namespace test {

/// The voluntary context switches, added up, of this process's threads
/// named `name` (their wake-ups from waits), read from
/// /proc/self/task/*/status; -1 when no such thread runs.
std::int64_t voluntarySwitches(const std::string& name);

/// How a thread sleeps: whether it is blocked in a condition wait and, if
/// so, whether that wait has a time-out, or blocked taking a lock.
struct ThreadSleep {
    bool inConditionWait = false;
    bool hasTimeOut = false;
    bool inLockWait = false;
};

/// How the first thread of this process named `name` sleeps now, read from
/// /proc/self/task/*/syscall: in neither wait while it runs, nor when no
/// such thread runs.
ThreadSleep threadSleep(const std::string& name);

}  // namespace test
