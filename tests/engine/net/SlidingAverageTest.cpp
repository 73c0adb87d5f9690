/*
 * Checks the mean that SlidingAverage gives over a ring of samples, from empty through full to
 * wrapped, and what a reset or a change of capacity does to the samples held.
 */
#include "engine/net/common/SlidingAverage.h"

#include <gtest/gtest.h>

namespace {

TEST(SlidingAverageTest, MeanOfWhatIsHeld) {
    SlidingAverage average(4);
    EXPECT_EQ(average.Average(), 0u) << "empty";
    average.Add(7);
    EXPECT_EQ(average.Average(), 7u);
    SlidingAverage two(2);
    two.Add(1);
    two.Add(2);
    // (1 + 2) / 2 is 1.5, and the integer mean drops the fraction.
    EXPECT_EQ(two.Average(), 1u) << "rounded toward zero";
}

TEST(SlidingAverageTest, FullRingReplacesTheOldest) {
    SlidingAverage average(3);
    for (const std::uint64_t sample : {10u, 20u, 30u}) average.Add(sample);
    EXPECT_TRUE(average.IsFull());
    average.Add(40);  // 20, 30, 40 remain
    EXPECT_EQ(average.Average(), 30u);
    average.Add(0);  // 30, 40, 0
    // 70 / 3 = 23.3, so 23. A zero sample still counts in the divisor.
    EXPECT_EQ(average.Average(), 23u);
    EXPECT_TRUE(average.IsFull());
}

TEST(SlidingAverageTest, ZeroCapacityHoldsOne) {
    SlidingAverage average(0);
    // A capacity of 0 is raised to 1, so the mean is simply the last sample.
    EXPECT_EQ(average.GetCapacity(), 1u);
    average.Add(5);
    EXPECT_TRUE(average.IsFull());
    average.Add(9);
    EXPECT_EQ(average.Average(), 9u);
}

TEST(SlidingAverageTest, ResetKeepsTheCapacity) {
    SlidingAverage average(2);
    average.Add(100);
    average.Add(200);
    average.Reset();
    EXPECT_EQ(average.Average(), 0u);
    EXPECT_FALSE(average.IsFull());
    EXPECT_EQ(average.GetCapacity(), 2u);
    average.Add(4);
    EXPECT_EQ(average.Average(), 4u) << "the old samples left the sum";
}

TEST(SlidingAverageTest, GrowingKeepsTimeOrderOfAWrappedRing) {
    SlidingAverage average(3);
    for (const std::uint64_t sample : {10u, 20u, 30u, 40u}) average.Add(sample);  // slots 40, 20, 30
    // SetCapacity returns the capacity it replaces, not the new one.
    EXPECT_EQ(average.SetCapacity(5), 3u);
    EXPECT_FALSE(average.IsFull());
    EXPECT_EQ(average.Average(), 30u);
    average.Add(100);  // 20, 30, 40, 100
    // 190 / 4 = 47.5, cut to 47.
    EXPECT_EQ(average.Average(), 47u);
    average.Add(200);
    EXPECT_TRUE(average.IsFull());
    average.Add(1);  // the oldest, 20, goes: 30, 40, 100, 200, 1
    // 371 / 5 = 74.2. Had the samples stayed in slot order 40, 20, 30, the 40 would have been
    // dropped instead.
    EXPECT_EQ(average.Average(), 74u);
}

TEST(SlidingAverageTest, ShrinkingKeepsTheOldest) {
    SlidingAverage average(3);
    for (const std::uint64_t sample : {10u, 20u, 30u, 40u}) average.Add(sample);  // 20, 30, 40 in time order
    EXPECT_EQ(average.SetCapacity(2), 3u);
    EXPECT_EQ(average.GetCapacity(), 2u);
    EXPECT_TRUE(average.IsFull());
    EXPECT_EQ(average.Average(), 25u) << "20 and 30 kept";
    average.Add(50);  // replaces 20
    // (30 + 50) / 2 = 40, so 20 was still first in line after the shrink.
    EXPECT_EQ(average.Average(), 40u);
    EXPECT_EQ(average.SetCapacity(2), 2u) << "same capacity changes nothing";
    EXPECT_EQ(average.Average(), 40u);
}

}  // namespace
