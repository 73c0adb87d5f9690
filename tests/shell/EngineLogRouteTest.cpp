/*
 * Sends lines through the engine's own log function and checks the records they become in the log
 * folder. The appender must be open and the route set before the lines are written, and the
 * appender is closed before the folder is read. Level and module come from the prefix of a line,
 * which is then cut off.
 */
#include "shell/EngineLogRoute.h"

#include "engine/core/EngineLog.h"
#include "foundation/LogFolder.h"
#include "foundation/log/LogAppender.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The engine's own lines, as its data sources and RTMP client write them.
void writeEngineLines() {
    PlimoPlayer::engineLog("DEBUG[PlimoPlayer/JNI]:createDataSource FileDataSource\n");
    // The values make "4096, but has 17", and the two newlines at the end must become one in the
    // record.
    PlimoPlayer::engineLog("INFO [PlimoPlayer/JNI]:want data size is:%d, but has %lld only!!!\n\n", 4096, 17LL);
    PlimoPlayer::engineLog("WARN[PlimoPlayer/RTMP]:no metadata\n");
    PlimoPlayer::engineLog("ERROR[PlimoPlayer/RTMP]:connect failed:%d\n", -5);
    PlimoPlayer::engineLog("a line without a prefix\n");
}

}  // namespace

TEST(EngineLogRoute, EngineLinesBecomeLogRecordsAndLeaveStandardOutputAlone) {
    const test::TempDir logs;
    auto& appender = applog::LogAppender::shared();
    ASSERT_TRUE(appender.open(logs.path(), "plimo"));
    appender.setLevel(applog::LogLevel::Info);
    routeEngineLogToLog();
    // Capturing starts before the lines are written, so a line that is also printed would show up
    // here.
    testing::internal::CaptureStdout();
    // Writes from a second thread; the join makes sure that the lines are through before the sink
    // is removed.
    std::thread(writeEngineLines).join();
    const std::string printed = testing::internal::GetCapturedStdout();
    // The sink belongs to the whole process, so it is taken out before the appender it writes to
    // is closed.
    PlimoPlayer::setEngineLogSink({});
    appender.close();

    EXPECT_EQ(printed, "");
    const std::string text = test::readLogFolder(logs.path());
    const struct {
        const char* level;
        const char* module;
        const char* message;
    } records[] = {
        {"[I]", "][PlimoPlayer/JNI][", "][Info:want data size is:4096, but has 17 only!!!\n"},
        {"[I]", "][PlimoPlayer/RTMP][", "][Info:no metadata\n"},
        {"[E]", "][PlimoPlayer/RTMP][", "][Error:connect failed:-5\n"},
        {"[I]", "][PlimoPlayer][", "][Info:a line without a prefix\n"},
    };
    for (const auto& r : records) {
        const std::size_t at = text.find(r.message);
        ASSERT_NE(at, std::string::npos) << r.message << "\n" << text;
        // Goes back from the message to the newline before it; without one, the record is the
        // first in the text and begins at 0.
        const std::size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        // Holds only what stands before the message, so level and module are looked for in this
        // record's own header.
        const std::string line = text.substr(lineStart, at - lineStart);
        EXPECT_EQ(line.rfind(r.level, 0), 0u) << line;
        EXPECT_NE(line.find(r.module), std::string::npos) << line;
    }
    EXPECT_EQ(text.find("createDataSource"), std::string::npos) << "debug lines stay below the info level";
}
