/*
 * Checks a growable queue that holds samples as 32-bit integers scaled by 2^24 and converts 16-bit
 * and float samples as they enter and leave. Frames enter at the back through append or
 * appendSilence and leave at the front through take or drop, so each test fills a queue, drains it
 * and compares values, order, count or capacity. Sizes are counted in frames, so a two-channel
 * buffer needs two entries per frame. A refused call must leave both the queue and the caller's
 * buffer as they were.
 */
#include "engine/effects/dsp/DBCVQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace PlimoPlayer {
namespace {

TEST(DBCVQueue, ConvertsSixteenBitAndFloatOnTheWayInAndOut) {
    DBCVQueue queue;
    EXPECT_EQ(queue.capacity(), 1024);
    const int16_t pcm[] = {1, -1, 32767, -32768};
    const float floats[] = {0.5f, -0.5f, 1.0f / 16777216.0f, -1.0f};
    ASSERT_TRUE(queue.append(pcm, 2));
    ASSERT_TRUE(queue.append(floats, 2));
    ASSERT_TRUE(queue.appendSilence(1));
    EXPECT_EQ(queue.count(), 5);

    // Taking into 32-bit integers shows the stored values themselves: five two-channel frames make
    // ten entries, the last two of them silence.
    int32_t raw[10] = {};
    ASSERT_TRUE(queue.take(raw, 5));
    // truncate(x * 2^24 + 0.5): a negative value truncates toward zero.
    const int32_t expected[] = {512, -512, 32767 * 512, -32768 * 512, 8388608, -8388607, 1, -16777215, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(raw[i], expected[i]) << i;

    // Out to 16 bits: +256, clamped to -2^24..2^24-1, then >> 9.
    const int32_t q24[] = {0, 255, 256, -256, -257, 16777215, 16777216 * 4, -16777216 * 4};
    ASSERT_TRUE(queue.append(q24, 4));
    int16_t out[8] = {};
    ASSERT_TRUE(queue.take(out, 4));
    // Worked through: 255 + 256 = 511 shifts down to 0, 256 + 256 = 512 gives 1, and -257 + 256 =
    // -1 gives -1 because the shift rounds downwards.
    const int16_t rounded[] = {0, 0, 1, 0, -1, 32767, 32767, -32768};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], rounded[i]) << i;

    ASSERT_TRUE(queue.append(q24, 1));
    // Starting at index 5 makes a frame of 16777215 and 67108864, so back[2] is 16777215 scaled
    // down. That integer is 2^24 - 1, which a float holds exactly, so plain equality works.
    ASSERT_TRUE(queue.append(&q24[5], 1));
    float back[4] = {};
    ASSERT_TRUE(queue.take(back, 2));
    EXPECT_EQ(back[1], 255.0f / 16777216.0f);
    EXPECT_EQ(back[2], 16777215.0f / 16777216.0f);
}

TEST(DBCVQueue, GrowsToExactlyWhatIsHeldPlusTheAppendAndKeepsOrder) {
    DBCVQueue queue;
    std::vector<int32_t> first(2 * 1000);
    std::iota(first.begin(), first.end(), 0);
    ASSERT_TRUE(queue.append(first.data(), 1000));
    EXPECT_EQ(queue.capacity(), 1024);
    std::vector<int32_t> second(2 * 100);
    std::iota(second.begin(), second.end(), 2000);
    ASSERT_TRUE(queue.append(second.data(), 100));
    EXPECT_EQ(queue.capacity(), 1100);
    ASSERT_TRUE(queue.appendSilence(3));
    EXPECT_EQ(queue.capacity(), 1103);

    // Taking moves the rest to the front; it never shrinks.
    std::vector<int32_t> taken(2 * 1100);
    ASSERT_TRUE(queue.take(taken.data(), 1100));
    // The second batch continues the first one's numbering, so each value equals its index and a
    // sample lost or moved while growing shows at once.
    for (int i = 0; i < 2200; ++i) ASSERT_EQ(taken[i], i) << i;
    EXPECT_EQ(queue.count(), 3);
    EXPECT_EQ(queue.capacity(), 1103);

    EXPECT_TRUE(queue.reserve(50));
    EXPECT_EQ(queue.capacity(), 1103);
    EXPECT_TRUE(queue.reserve(4000));
    EXPECT_EQ(queue.capacity(), 4000);
    // The three silent frames were queued before reserve(4000), so they must survive the larger
    // buffer. The nines prove that take writes zeros.
    int32_t silent[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(queue.take(silent, 3));
    for (const int32_t s : silent) EXPECT_EQ(s, 0);
}

TEST(DBCVQueue, TakesAndDropsNothingWhenAskedForMoreThanItHolds) {
    DBCVQueue queue;
    const int32_t frames[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(queue.append(frames, 3));
    int32_t out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(queue.take(out, 4));
    EXPECT_FALSE(queue.take(out, -1));
    EXPECT_FALSE(queue.drop(4));
    EXPECT_FALSE(queue.append(frames, -1));
    // Three held frames plus the largest int would overflow the count, so the request has to be
    // refused, not wrapped.
    EXPECT_FALSE(queue.appendSilence(std::numeric_limits<int>::max()));
    EXPECT_EQ(queue.count(), 3);
    for (const int32_t s : out) EXPECT_EQ(s, 7);

    // Dropping one frame removes 1 and 2, so the next two frames are 3, 4 and 5, 6.
    ASSERT_TRUE(queue.drop(1));
    ASSERT_TRUE(queue.take(out, 2));
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[3], 6);
    ASSERT_TRUE(queue.append(frames, 3));
    queue.clear();
    EXPECT_EQ(queue.count(), 0);
    EXPECT_TRUE(queue.take(out, 0));
}

TEST(DBCVQueue, OneChannelQueuesServeTheSameWay) {
    Q24Queue<1> queue;
    const int16_t pcm[] = {100, -100, 7};
    ASSERT_TRUE(queue.append(pcm, 3));
    int16_t out[3] = {};
    ASSERT_TRUE(queue.take(out, 3));
    EXPECT_EQ(std::vector<int16_t>(out, out + 3), std::vector<int16_t>(pcm, pcm + 3));
}

}  // namespace
}  // namespace PlimoPlayer
