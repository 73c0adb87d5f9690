/*
 * Checks that a sink hears lines logged on this and another thread while its subscription lives,
 * and none afterwards.
 */
#include "platform/system/SystemLog.h"

#include <gtest/gtest.h>

#include <thread>

TEST(SystemLog, SinksHearLinesWhileInstalled) {
    std::vector<std::string> heard;
    {
        const plat::Subscription sink = plat::addSystemLogSink([&](const std::string& line) { heard.push_back(line); });
        plat::systemLog("更新配置文件完成");
        // Joined at once, which fixes the order of the lines.
        std::jthread([] { plat::systemLog("from another thread"); }).join();
    }
    plat::systemLog("after the sink went");
    EXPECT_EQ(heard, (std::vector<std::string>{"更新配置文件完成", "from another thread"}));
}
