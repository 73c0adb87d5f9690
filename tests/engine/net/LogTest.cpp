/*
 * Checks that Log passes a line to the installed callback and returns its answer, and gives 0 when
 * none is installed.
 */
#include "engine/net/common/Log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogTest, LinesReachOnlyAnInstalledCallback) {
    EXPECT_EQ(common::Log("dropped", "", 0), 0);

    std::string seen;
    common::SetLogCallback([&](std::string_view message, std::string_view tag, std::uint8_t level) {
        seen = std::string(tag) + "|" + std::string(message) + "|" + std::to_string(level);
        return 42;
    });
    EXPECT_EQ(common::Log("engine:construction.", "net", 3), 42);
    EXPECT_EQ(seen, "net|engine:construction.|3");

    // The callback refers to the local string, so it is removed before the test ends.
    common::SetLogCallback(nullptr);
    seen.clear();
    EXPECT_EQ(common::Log("again", "", 0), 0);
    EXPECT_TRUE(seen.empty());
}

}  // namespace
