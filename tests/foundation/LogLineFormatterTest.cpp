/*
 * Checks the exact layout of one log line and the day number, at a fixed time and with fixed
 * offsets, so the machine's time zone has no part in it.
 */
#include "foundation/log/LogLineFormatter.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono;

namespace {

// 2024-03-05 01:02:03.004 UTC
const system_clock::time_point kTime =
    sys_days{year{2024} / 3 / 5} + hours(1) + minutes(2) + seconds(3) + milliseconds(4);

// mainThreadId is 7: a record from thread 7 gets the star, one from thread 9 doesn't. The folder
// part of the file path is left out of the line.
applog::LogRecord record(applog::LogLevel level, std::intmax_t thread) {
    applog::LogRecord r;
    r.level = level;
    r.tag = "2.2.4(100)][Downloader";
    r.file = "/src/download/Downloader.cpp";
    r.function = "start";
    r.line = 42;
    r.time = kTime;
    r.threadId = thread;
    r.mainThreadId = 7;
    r.message = "Info:hello";
    return r;
}

}  // namespace

TEST(LogLineFormatter, LineLayoutWithOffsetLevelAndMainThreadMark) {
    struct Case {
        applog::LogLevel level;
        std::intmax_t thread;
        long offset;
        const char* expected;
    };
    const Case cases[] = {
        {applog::LogLevel::Info, 7, 8 * 3600,
         "[I][2024-03-05 +8.0 09:02:03.004][0, 7*][2.2.4(100)][Downloader][Downloader.cpp, start, 42][Info:hello\n"},
        {applog::LogLevel::Error, 9, -(3 * 3600 + 1800),
         "[E][2024-03-04 -3.5 21:32:03.004][0, 9][2.2.4(100)][Downloader][Downloader.cpp, start, 42][Info:hello\n"},
        {applog::LogLevel::Debug, 9, 0,
         "[D][2024-03-05 +0.0 01:02:03.004][0, 9][2.2.4(100)][Downloader][Downloader.cpp, start, 42][Info:hello\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        // At -12600 seconds, 01:02 UTC becomes 21:32 of the day before, so the date changes too,
        // and the offset prints as -3.5.
        const auto time = applog::LogTime::withOffset(kTime, c.offset);
        applog::formatLogLine(line, record(c.level, c.thread), time);
        EXPECT_EQ(line, c.expected);
    }
    EXPECT_EQ(applog::LogTime::withOffset(kTime, -(3 * 3600 + 1800)).dayNumber(), 20240304u);
}
