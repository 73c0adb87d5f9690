/*
 * Pins down a growable byte buffer: reserve returns the same storage for a request that already
 * fits and grows it for a larger one, so size tells the capacity and not the last length asked
 * for. Contents survive between calls, and the tests read leftover bytes to see how far each write
 * reached.
 */
#include "engine/effects/ReusedBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace PlimoPlayer {
namespace {

bool allBytesAre(const ReusedBuffer& buffer, char value) {
    return std::all_of(buffer.data(), buffer.data() + buffer.size(), [value](char c) { return c == value; });
}

TEST(ReusedBuffer, GrowsOnlyWhenAskedForMore) {
    ReusedBuffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0);
    EXPECT_EQ(buffer.reserve(0), nullptr);

    char* const first = buffer.reserve(100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(buffer.size(), 100);
    EXPECT_EQ(buffer.reserve(60), first);
    EXPECT_EQ(buffer.size(), 100);
    ASSERT_NE(buffer.reserve(101), nullptr);
    EXPECT_EQ(buffer.size(), 101);

    buffer.release();
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0);
}

TEST(ReusedBuffer, ZeroFillClearsTheWholeStorage) {
    ReusedBuffer buffer;
    std::memset(buffer.reserve(100), 0x5a, 100);
    ASSERT_NE(buffer.zeroFill(10), nullptr);
    EXPECT_EQ(buffer.size(), 100);
    EXPECT_TRUE(allBytesAre(buffer, 0));
}

TEST(ReusedBuffer, AssignCopiesOrZeroesOnlyTheGivenLength) {
    ReusedBuffer buffer;
    std::memset(buffer.reserve(8), 0x5a, 8);
    const char source[4] = {1, 2, 3, 4};
    char* data = buffer.assign(source, 4);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, source, 4), 0);
    EXPECT_EQ(data[4], 0x5a);

    // A null source zeroes just the 3 bytes asked for, so byte 3 keeps the 4 from the copy before.
    // Length 0 then leaves that byte alone too.
    data = buffer.assign(nullptr, 3);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[2], 0);
    EXPECT_EQ(data[3], 4);

    data = buffer.assign(source, 0);
    EXPECT_EQ(data[3], 4);
}

}  // namespace
}  // namespace PlimoPlayer
