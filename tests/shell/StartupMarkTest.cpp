/*
 * Emits the start-up mark once while the shared appender is at level Error and once at Info, then
 * reads the log folder back to check that only the second mark was recorded.
 */
#include "foundation/log/StartupMark.h"

#include "foundation/LogFolder.h"
#include "foundation/LogHelper.h"
#include "foundation/log/LogAppender.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(StartupMark, IsAnInfoRecordOfItsModuleWrittenOnlyWhenInfoPasses) {
    test::TempDir dir;
    auto& appender = applog::LogAppender::shared();
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    appender.setLevel(LogLevel::Error);
    ZQ_STARTUP_MARK();
    appender.setLevel(LogLevel::Info);
    // The mark must stay directly below this line: the + 1 is what ties the expected number to it.
    const int markLine = __LINE__ + 1;
    ZQ_STARTUP_MARK();
    appender.close();

    const auto text = test::readLogFolder(dir.path());
    const std::string record = "][StartupCrashMark][StartupMarkTest.cpp, TestBody, ";
    const auto first = text.find(record);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(record, first + 1), std::string::npos) << "the mark at level Error was written";
    EXPECT_EQ(text.rfind("[I][", first), 0u);
    EXPECT_NE(text.find(std::to_string(markLine) + "][Info:mark\n", first), std::string::npos);
}
