/*
 * Checks by address that a pool hands released blocks out again; each block's deleter holds its
 * pool, so resetting the pointer gives the block back.
 */
#include "engine/core/BlockPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace PlimoPlayer {
namespace {

TEST(BlockPoolTest, ReleasedBlocksServeLaterRequestsThatFit) {
    BlockPool pool;
    EngineBytes first = pool.take(4608);
    ASSERT_TRUE(first);
    std::uint8_t* const address = first.get();
    EngineBytes second = pool.take(4608);
    EXPECT_NE(second.get(), address);  // the first is still held
    first.reset();
    // 100 bytes fit the freed 4608-byte block, and `second` is still held, so only the first
    // address can come back.
    EngineBytes smaller = pool.take(100);
    EXPECT_EQ(smaller.get(), address);
    smaller.reset();

    // Larger than every kept block: a new one, whole (the sanitizers check
    // the writes).
    EngineBytes larger = pool.take(20000);
    ASSERT_TRUE(larger);
    std::memset(larger.get(), 7, 20000);
    EXPECT_NE(larger.get(), address);
}

TEST(BlockPoolTest, BlockReleasedOnAnotherThreadComesBack) {
    BlockPool pool;
    EngineBytes block = pool.take(256);
    std::memset(block.get(), 1, 256);
    std::uint8_t* const address = block.get();
    // The join makes sure that the release has happened before the next take.
    std::thread([moved = std::move(block)]() mutable { moved.reset(); }).join();
    EngineBytes again = pool.take(256);
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(again.get_deleter().pool, &pool);
}

}  // namespace
}  // namespace PlimoPlayer
