#include "platform/primitive/RingQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace ring_queue_test {
namespace {

/// Pops every element, expecting `first`, `first + 1`, ... in turn.
void expectDrainsInOrder(plat::RingQueue<std::shared_ptr<int>>& queue, int first, int count) {
    for (int expected = first; expected < first + count; ++expected) {
        ASSERT_FALSE(queue.empty());
        ASSERT_EQ(*queue.front(), expected);
        queue.pop_front();
    }
    EXPECT_TRUE(queue.empty());
}

}  // namespace

// A full buffer grows with its head anywhere in it, so that the live
// elements may wrap past its end: every such start keeps their order.
TEST(RingQueue, GrowingWhileFullKeepsTheOrderWhereverTheHeadStands) {
    for (int head = 0; head < 8; ++head) {
        SCOPED_TRACE(head);
        plat::RingQueue<std::shared_ptr<int>> queue;
        int next = 0;
        // Eight fill the first buffer; popping `head` of them and refilling
        // leaves it full with its elements wrapped past the end.
        for (; next < 8; ++next) queue.push_back(std::make_shared<int>(next));
        for (int popped = 0; popped < head; ++popped) {
            ASSERT_EQ(*queue.front(), popped);
            queue.pop_front();
        }
        for (; next < 8 + head; ++next) queue.push_back(std::make_shared<int>(next));
        ASSERT_EQ(queue.size(), 8u);
        // Full: this push grows the buffer, and 17 more grow it again.
        for (; next < 8 + head + 18; ++next) queue.push_back(std::make_shared<int>(next));
        expectDrainsInOrder(queue, head, next - head);
    }
}

// A queue emptied and filled again and again, its elements always wrapping
// round, hands them out in order and lets each go as it is popped.
TEST(RingQueue, WrapsRoundAndLetsAPoppedElementGoAtOnce) {
    plat::RingQueue<std::shared_ptr<int>> queue;
    int next = 0;
    int expected = 0;
    for (int round = 0; round < 40; ++round) {
        for (int n = 0; n < 5; ++n) queue.push_back(std::make_shared<int>(next++));
        for (int n = 0; n < 5; ++n) {
            const std::weak_ptr<int> held = queue.front();
            ASSERT_EQ(*queue.front(), expected++);
            queue.pop_front();
            EXPECT_TRUE(held.expired()) << "a popped element lives on in its slot";
        }
    }
    EXPECT_TRUE(queue.empty());
}

// A queue moved from is empty and takes elements again; the one moved to
// holds the elements in their order, also when they wrapped.
TEST(RingQueue, MovingHandsOverTheElementsAndLeavesAnEmptyQueue) {
    plat::RingQueue<std::shared_ptr<int>> queue;
    for (int i = 0; i < 6; ++i) queue.push_back(std::make_shared<int>(i));
    for (int i = 0; i < 4; ++i) queue.pop_front();
    for (int i = 6; i < 12; ++i) queue.push_back(std::make_shared<int>(i));

    plat::RingQueue<std::shared_ptr<int>> moved(std::move(queue));
    EXPECT_TRUE(queue.empty());  // NOLINT(bugprone-use-after-move): a moved-from queue is empty
    queue.push_back(std::make_shared<int>(100));
    expectDrainsInOrder(queue, 100, 1);

    plat::RingQueue<std::shared_ptr<int>> assigned;
    assigned.push_back(std::make_shared<int>(-1));
    assigned = std::move(moved);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
    expectDrainsInOrder(assigned, 4, 8);
}

}  // namespace ring_queue_test
