/*
 * Checks that RetryCounter runs out at its limit and takes its wait from the owner's total, not
 * from its own count.
 */
#include "engine/net/common/RetryCounter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RetryCounterTest, ExhaustedAtTheLimit) {
    RetryCounter counter(2, 5, {});
    counter.Increase();
    EXPECT_FALSE(counter.IsExhausted());
    counter.Increase();
    EXPECT_TRUE(counter.IsExhausted());
    EXPECT_EQ(counter.GetCount(), 2);
    counter.Reset();
    EXPECT_EQ(counter.GetCount(), 0);
    EXPECT_FALSE(counter.IsExhausted());
}

TEST(RetryCounterTest, WaitFollowsTheOwnersTotal) {
    struct Case {
        std::int64_t total;
        std::int64_t wait;
    };
    // The waits fit 5 * (total / 6 + total % 6) in whole numbers: 11 gives 5 * (1 + 5) = 30, then
    // 12 drops to 5 * 2 = 10.
    const Case cases[] = {
        {0, 0},
        {1, 5},
        {5, 25},
        {6, 5},
        {11, 30},
        {12, 10},
        // The product is taken in 64 bits.
        {6'000'000'005, 5'000'000'025},
    };
    for (const Case& c : cases) {
        const RetryCounter counter(2, 5, [&c] { return c.total; });
        EXPECT_EQ(counter.NextWait(), c.wait) << "total " << c.total;
    }
}

TEST(RetryCounterTest, WithoutTotalWaitsNothing) {
    RetryCounter counter(2, 5, {});
    counter.Increase();
    EXPECT_EQ(counter.NextWait(), 0);
}

}  // namespace
