#pragma once

#include "foundation/log/LogLevel.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace applog {

/// One record as handed to the appender. The texts are borrowed for the call.
struct LogRecord {
    LogLevel level = LogLevel::Info;
    std::string_view tag;
    std::string_view file;
    std::string_view function;
    int line = 0;
    std::chrono::system_clock::time_point time;
    std::intmax_t processId = 0;
    std::intmax_t threadId = 0;
    std::intmax_t mainThreadId = 0;  // records of the main thread are marked
    std::string_view message;
};

}  // namespace applog
