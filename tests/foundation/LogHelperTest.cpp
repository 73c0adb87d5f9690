/*
 * Tests the front end that the program logs through: the level check, the tag, and the path of a
 * message from a macro to the day file. Level, version and open folder live in process-wide state,
 * so each test sets what it relies on.
 */
#include "foundation/LogHelper.h"
#include "foundation/log/LogAppender.h"

#include "LogFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(LogHelper, ShouldLogComparesWithTheAppenderLevel) {
    // The set level itself passes: with Info set, Info and Error are let through and Debug is not.
    applog::LogAppender::shared().setLevel(LogLevel::Info);
    EXPECT_FALSE(LogHelper::shouldLog(LogLevel::Debug));
    EXPECT_TRUE(LogHelper::shouldLog(LogLevel::Info));
    EXPECT_TRUE(LogHelper::shouldLog(LogLevel::Error));
}

TEST(LogHelper, TagJoinsVersionBuildAndModule) {
    LogHelper::setApplicationVersion("2.2.4", "100");
    EXPECT_EQ(LogHelper::tag("Downloader"), "2.2.4(100)][Downloader");
}

TEST(LogHelper, FormatVariantFiltersAndMessageVariantWritesAnyLevel) {
    test::TempDir dir;
    auto& appender = applog::LogAppender::shared();
    appender.setLevel(LogLevel::Info);
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    LogHelper::setApplicationVersion("2.2.4", "100");

    PLIMO_LOG_DEBUG("Downloader", "filtered %d", 1);
    PLIMO_LOG_INFO("Downloader", "kept %d", 2);
    PLIMO_LOG_ERROR("Downloader", "failed %s", "x");
    // A direct call skips the level check, so this Debug line is written though the macro's was
    // not. The caller also writes "Debug:" itself here, while the macros put the level's name
    // before the message.
    LogHelper::logWithLevel(LogLevel::Debug, "Downloader", "f.cpp", 3, "fn", "Debug:direct");
    appender.close();
    PLIMO_LOG_ERROR("Downloader", "after close");

    const std::string text = test::readLogFolder(dir.path());
    EXPECT_EQ(text.find("filtered"), std::string::npos);
    EXPECT_NE(text.find("[I]["), std::string::npos);
    EXPECT_NE(text.find("][2.2.4(100)][Downloader][LogHelperTest.cpp, "), std::string::npos);
    EXPECT_NE(text.find("][Info:kept 2\n"), std::string::npos);
    EXPECT_NE(text.find("][Error:failed x\n"), std::string::npos);
    EXPECT_NE(text.find("[D]["), std::string::npos);
    EXPECT_NE(text.find("[f.cpp, fn, 3][Debug:direct\n"), std::string::npos);
    EXPECT_EQ(text.find("after close"), std::string::npos);
    // The test runs on the process's first thread, the main thread.
    EXPECT_NE(text.find(std::string("[0, ") + std::to_string(::getpid()) + "*]"), std::string::npos);
}
