#pragma once

#include <cstdint>
#include <string>

namespace test {

/// The voluntary context switches, added up, of this process's threads
/// named `name` (their wake-ups from waits), read from
/// /proc/self/task/*/status; -1 when no such thread runs.
std::int64_t voluntarySwitches(const std::string& name);

}  // namespace test
