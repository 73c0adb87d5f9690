#pragma once

#include "foundation/log/LogLevel.h"

#include <string>
#include <string_view>

using applog::LogLevel;

/// The one entry for log records of the interface layer. A record carries the
/// tag "<version>(<build>)][<module>", the source place, the time, process id
/// 0 and the calling thread, and goes to the process's log appender.
///
/// Threads: every operation from any thread; `logFromSignalHandler` is also
/// async-signal-safe. `setApplicationVersion` is called once at start,
/// before anything logs.
class LogHelper {
public:
    /// Whether a record of `level` would be kept; callers ask first and build
    /// their message only when it passes.
    static bool shouldLog(LogLevel level);

    /// Writes the record whatever its level: the filter is the caller's.
    static void logWithLevel(LogLevel level, const char* moduleName, const char* fileName, int lineNumber,
                             const char* funcName, std::string_view message);
    /// Formats and writes the record only when `shouldLog` passes.
    static void logWithLevelFormat(LogLevel level, const char* moduleName, const char* fileName, int lineNumber,
                                   const char* funcName, const char* format, ...) __attribute__((format(printf, 6, 7)));
    /// The message variant for a signal handler: no allocation, no lock that
    /// can be held forever.
    static void logFromSignalHandler(LogLevel level, const char* moduleName, const char* fileName, int lineNumber,
                                     const char* funcName, std::string_view message) noexcept;

    /// The application's short version and build for the tag.
    static void setApplicationVersion(std::string shortVersion, std::string build);
    /// "<version>(<build>)][<module>".
    static std::string tag(std::string_view moduleName);
};

// Records of the interface layer: the message starts with the name of its level.
#define PLIMO_LOG_DEBUG(module, format, ...) \
    LogHelper::logWithLevelFormat(LogLevel::Debug, module, __FILE__, __LINE__, __func__, "Debug:" format, ##__VA_ARGS__)
#define PLIMO_LOG_INFO(module, format, ...) \
    LogHelper::logWithLevelFormat(LogLevel::Info, module, __FILE__, __LINE__, __func__, "Info:" format, ##__VA_ARGS__)
#define PLIMO_LOG_ERROR(module, format, ...) \
    LogHelper::logWithLevelFormat(LogLevel::Error, module, __FILE__, __LINE__, __func__, "Error:" format, ##__VA_ARGS__)
