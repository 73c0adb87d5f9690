/*
 * Checks the tick counts against a clock moved by hand, including the wrap of the 32-bit count,
 * and the text form of a UTC time given in units of 100 ns.
 */
#include "engine/net/common/TickCount.h"

#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

namespace {

TEST(TickCountTest, FollowsTheInstalledClock) {
    test::ManualClockScope clock;
    const std::int64_t ticks = common::GetTickCount100ns();
    const std::uint32_t ms = common::GetTickCount();
    EXPECT_EQ(ticks % 10, 0) << "whole microseconds times 10";
    EXPECT_EQ(ms, static_cast<std::uint32_t>(ticks / 10'000));

    clock.advance(1.5);
    EXPECT_EQ(common::GetTickCount100ns() - ticks, 15'000'000);
    EXPECT_EQ(common::GetTickCount() - ms, 1500u);
}

TEST(TickCountTest, DifferencesSurviveTheWrap) {
    test::ManualClockScope clock;
    // Move to 5 ms before the next wrap of the 32-bit millisecond count.
    const std::uint32_t now = common::GetTickCount();
    clock.advance((static_cast<double>(0xFFFFFFFFu - now) - 4.0) / 1000.0);
    const std::uint32_t before = common::GetTickCount();
    EXPECT_GT(before, 0xFFFFFF00u);
    clock.advance(0.010);
    const std::uint32_t after = common::GetTickCount();
    EXPECT_LT(after, before) << "the count wrapped";
    // Unsigned subtraction undoes the wrap: from 4294967291, ten more milliseconds lead to 5, and
    // 5 minus 4294967291 is 10 in 32 bits.
    EXPECT_EQ(static_cast<std::uint32_t>(after - before), 10u);
}

TEST(TickCountTest, UtcText) {
    EXPECT_EQ(common::FormatUtcTime(0), "1970-1-1 0:00:00.000");
    // The 1'234'567 units beyond the full second are 0.1234567 s, shown as .123; the month has no
    // leading zero.
    EXPECT_EQ(common::FormatUtcTime(1'234'567'890LL * 10'000'000 + 1'234'567), "2009-2-13 23:31:30.123");
}

}  // namespace
