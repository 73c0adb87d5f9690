/*
 * Checks a queue that stores interleaved stereo floats, takes in several sample formats and
 * converts again on the way out. Counts and capacity are in frames, while the pointers step in
 * samples, so frame n starts at index 2n.
 */
#include "engine/effects/dsp/SampleQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace PlimoPlayer {
namespace {

TEST(SampleQueue, ConvertsSixteenBitAndDoubleOnTheWayInAndOut) {
    SampleQueue queue;
    EXPECT_EQ(queue.capacity(), 1024);
    const int16_t pcm[] = {32767, -32767, 1, -32768};
    const double doubles[] = {0.25, -0.125};
    ASSERT_TRUE(queue.append(pcm, 2));
    ASSERT_TRUE(queue.append(doubles, 1));
    ASSERT_TRUE(queue.appendSilence(1));
    ASSERT_EQ(queue.count(), 4);

    const float* held = queue.data();
    EXPECT_EQ(held[0], 1.0f);
    EXPECT_EQ(held[1], -1.0f);
    EXPECT_FLOAT_EQ(held[2], 1.0f / 32767.0f);
    // Dividing by 32767 maps the positive peak to exactly 1, which puts -32768 slightly below -1.
    EXPECT_FLOAT_EQ(held[3], -32768.0f / 32767.0f);
    EXPECT_EQ(held[4], 0.25f);
    EXPECT_EQ(held[7], 0.0f);

    double back[2] = {};
    ASSERT_TRUE(queue.take(back, 1));
    EXPECT_EQ(back[0], 1.0);
    EXPECT_EQ(back[1], -1.0);

    // Out to 16 bits: times 32767, truncated toward zero.
    const float floats[] = {0.99999f, -0.99999f, 1.5f / 32767.0f, -1.5f / 32767.0f, 2.0f, -2.0f};
    queue.clear();
    ASSERT_TRUE(queue.append(floats, 3));
    int16_t out[6] = {};
    ASSERT_TRUE(queue.take(out, 3));
    // 0.99999 * 32767 is about 32766.7 and loses its fraction; 2.0 would be 65534 and is held at
    // the 16-bit limit.
    const int16_t expected[] = {32766, -32766, 1, -1, 32767, -32768};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(SampleQueue, GrowsToExactlyWhatIsHeldPlusTheAppendAndDropsOnlyWhatItHolds) {
    SampleQueue queue;
    std::vector<float> ramp(2 * 1500);
    // Each sample equals its own index, so a value read back tells where it came from.
    std::iota(ramp.begin(), ramp.end(), 0.0f);
    ASSERT_TRUE(queue.append(ramp.data(), 1000));
    EXPECT_EQ(queue.capacity(), 1024);
    ASSERT_TRUE(queue.append(ramp.data() + 2000, 500));
    EXPECT_EQ(queue.capacity(), 1500);
    EXPECT_EQ(queue.count(), 1500);

    // Dropping more than is held fails and removes nothing.
    EXPECT_FALSE(queue.drop(1501));
    EXPECT_EQ(queue.count(), 1500);
    ASSERT_TRUE(queue.drop(1499));
    EXPECT_EQ(queue.count(), 1);
    // Frame 1499 is the one left, samples 2998 and 2999, now at the front.
    EXPECT_EQ(queue.data()[0], 2998.0f);
    EXPECT_EQ(queue.data()[1], 2999.0f);
    EXPECT_EQ(queue.capacity(), 1500);
}

}  // namespace
}  // namespace PlimoPlayer
