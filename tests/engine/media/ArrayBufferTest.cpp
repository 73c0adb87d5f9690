/*
 * Exercises the byte queue behind write, read, reserve and reset: its order of bytes, its answers
 * to odd arguments and when its capacity changes. Writes append and reads consume from the front,
 * so most checks follow how much is left unread between calls.
 */
#include "engine/core/ArrayBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace PlimoPlayer {
namespace {

TEST(ArrayBufferTest, CompactsBeforeGrowing) {
    ArrayBuffer buffer;
    EXPECT_EQ(buffer.write("0123456789", 10), 10);
    EXPECT_EQ(buffer.capacity(), 20);
    char out[32] = {};
    EXPECT_EQ(buffer.read(out, 8), 8);
    EXPECT_EQ(std::string(out, 8), "01234567");
    // Two bytes are still unread, so 14 must fit in 20. Only 10 places lie behind the old data, so
    // the leftover has to move to the front first.
    EXPECT_EQ(buffer.write("abcdefghijkl", 12), 12);
    EXPECT_EQ(buffer.capacity(), 20);
    EXPECT_EQ(buffer.size(), 14);
    EXPECT_EQ(buffer.read(out, 32), 14);
    EXPECT_EQ(std::string(out, 14), "89abcdefghijkl");
}

TEST(ArrayBufferTest, NullDestinationPeeksAndNullSourceWritesZeros) {
    ArrayBuffer buffer;
    EXPECT_EQ(buffer.write(nullptr, 4), 4);
    // Asks for 10 and is told 4, the amount available; nothing is consumed.
    EXPECT_EQ(buffer.read(nullptr, 10), 4);
    EXPECT_EQ(buffer.size(), 4);
    // Filled with ones so that the zeros must come from the buffer.
    char out[4] = {1, 1, 1, 1};
    EXPECT_EQ(buffer.read(out, 4), 4);
    EXPECT_EQ(std::string(out, 4), std::string(4, '\0'));
    EXPECT_EQ(buffer.read(out, 4), 0);
    EXPECT_EQ(buffer.read(out, -3), 0);
    EXPECT_EQ(buffer.write("x", -1), 0);
    EXPECT_EQ(buffer.size(), 0);
}

TEST(ArrayBufferTest, ReserveKeepsContentsAndResetDropsThem) {
    ArrayBuffer buffer;
    buffer.write("abc", 3);
    buffer.reserve(1000);
    EXPECT_EQ(buffer.capacity(), 1000);
    // A smaller reserve never shrinks the buffer.
    buffer.reserve(10);
    EXPECT_EQ(buffer.capacity(), 1000);
    char out[3];
    EXPECT_EQ(buffer.read(out, 3), 3);
    EXPECT_EQ(std::string(out, 3), "abc");
    buffer.write("def", 3);
    buffer.reset();
    EXPECT_EQ(buffer.size(), 0);
    EXPECT_EQ(buffer.read(out, 3), 0);
}

TEST(ArrayBufferTest, StreamOfUnevenWritesAndReadsKeepsEveryByteInOrder) {
    ArrayBuffer buffer;
    std::mt19937 random(7);
    std::vector<char> written, readBack;
    char chunk[700];
    for (int round = 0; round < 2000; ++round) {
        const int in = static_cast<int>(random() % 700);
        // Each byte is its position in the stream modulo 256, so a lost, doubled or swapped byte
        // shows.
        for (int i = 0; i < in; ++i) chunk[i] = static_cast<char>(written.size() + i);
        ASSERT_EQ(buffer.write(chunk, in), in);
        written.insert(written.end(), chunk, chunk + in);
        // Reuses chunk, which is fine only because its contents were already added to written.
        const int out = buffer.read(chunk, static_cast<int>(random() % 700));
        readBack.insert(readBack.end(), chunk, chunk + out);
    }
    while (const int out = buffer.read(chunk, 700)) readBack.insert(readBack.end(), chunk, chunk + out);
    EXPECT_EQ(readBack, written);
}

TEST(ArrayBufferTest, EqualWritesAndReadsSettleAtAFixedCapacity) {
    ArrayBuffer buffer;
    char chunk[100] = {};
    for (int round = 0; round < 1000; ++round) {
        ASSERT_EQ(buffer.write(chunk, 100), 100);
        ASSERT_EQ(buffer.read(chunk, 100), 100);
    }
    // The first write of 100 leaves room for 200; after that each read empties the buffer and the
    // space is reused.
    EXPECT_EQ(buffer.capacity(), 200);
}

}  // namespace
}  // namespace PlimoPlayer
