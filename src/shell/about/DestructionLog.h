#pragma once

#include "platform/system/SystemLog.h"

#include <filesystem>
#include <source_location>
#include <string>

/// The line the About classes leave in the system log when they go:
/// "<file:(line)> method", so a window that outlives its close shows by
/// the line missing.
inline void logDestruction(const std::source_location where = std::source_location::current()) {
    plat::systemLog("<" + std::filesystem::path(where.file_name()).filename().string() + ":(" +
                    std::to_string(where.line()) + ")> " + where.function_name());
}
