#include "platform/primitive/RingQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

// Growing while the live elements wrap past the buffer's end must keep
// their order; popped elements must let go of what they hold at once.
TEST(RingQueue, KeepsOrderAcrossWrapAndGrowthAndReleasesPoppedElements) {
    plat::RingQueue<std::shared_ptr<int>> queue;
    int next = 0;
    int expected = 0;
    // Pushes and pops in steps that leave the head anywhere in the buffer
    // when it grows from 8 to 16 to 32.
    for (int round = 0; round < 12; ++round) {
        for (int n = 0; n < 5; ++n) queue.push_back(std::make_shared<int>(next++));
        for (int n = 0; n < 3; ++n) {
            const std::weak_ptr<int> popped = queue.front();
            ASSERT_EQ(*queue.front(), expected++);
            queue.pop_front();
            EXPECT_TRUE(popped.expired());
        }
    }
    EXPECT_EQ(queue.size(), static_cast<std::size_t>(next - expected));
    while (!queue.empty()) {
        ASSERT_EQ(*queue.front(), expected++);
        queue.pop_front();
    }
    EXPECT_EQ(expected, next);

    plat::RingQueue<std::shared_ptr<int>> moved;
    queue.push_back(std::make_shared<int>(7));
    moved = std::move(queue);
    EXPECT_TRUE(queue.empty());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(*moved.front(), 7);
}
