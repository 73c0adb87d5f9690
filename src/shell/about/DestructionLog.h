#pragma once

#include "platform/system/SystemLog.h"

#include <filesystem>
#include <string>

/// The line the About classes leave in the system log when they go:
/// "<file:(line)> method", so a window that outlives its close shows by
/// the line missing. The caller's place comes from the compiler's
/// built-ins: the clang that builds the sanitizer trees has no
/// std::source_location with this standard library.
inline void logDestruction(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                           const char* function = __builtin_FUNCTION()) {
    plat::systemLog("<" + std::filesystem::path(file).filename().string() + ":(" + std::to_string(line) + ")> " +
                    function);
}
