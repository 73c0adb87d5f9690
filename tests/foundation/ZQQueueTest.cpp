/*
 * Checks the queue from one thread, then under eight writers at once. A dequeue takes the head and
 * its equals together, and taking or peeking on an empty queue gives a result that tests false.
 * Blocks are equal only when they are the same object.
 */
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQQueue.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ZQQueue, DequeueTakesTheHeadAndEveryEqualElement) {
    ZQQueue<int> queue;
    for (int v : {1, 2, 1, 3, 1}) queue.enqueue(v);
    EXPECT_EQ(queue.dequeueNotRemove(), 1);
    EXPECT_EQ(queue.getCount(), 5u);
    // Three of the five elements equal the head, so this one call leaves only 2 and 3.
    EXPECT_EQ(queue.dequeue(), 1);
    EXPECT_EQ(queue.objs(), (std::vector<int>{2, 3}));
    EXPECT_EQ(queue.reverseObjectEnumerator(), (std::vector<int>{3, 2}));
    EXPECT_TRUE(queue.containsObject(3));
    queue.removeObj(3);
    EXPECT_FALSE(queue.containsObject(3));
    EXPECT_EQ(queue.dequeue(), 2);
    EXPECT_FALSE(queue.dequeue());
    EXPECT_FALSE(queue.dequeueNotRemove());
}

TEST(ZQQueue, BlocksCompareByIdentity) {
    ZQQueue<ZQBlockObjRef> queue;
    const auto a = ZQBlockObj::blockObj([] {});
    const auto b = ZQBlockObj::blockObj([] {});
    queue.enqueue(a);
    queue.enqueue(b);
    queue.enqueue(a);
    EXPECT_EQ(queue.dequeue(), a);
    EXPECT_EQ(queue.getCount(), 1u);
    EXPECT_EQ(queue.dequeue(), b);
}

TEST(ZQQueue, EnqueueFromEightThreadsLosesNothing) {
    ZQQueue<int> queue;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < 1000; ++i) queue.enqueue(t * 1000 + i);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(queue.getCount(), 8000u);
    auto all = queue.objs();
    // The threads interleave in any order, but t * 1000 + i yields 0 to 7999 once each, so after
    // sorting every value equals its index.
    std::sort(all.begin(), all.end());
    for (int i = 0; i < 8000; ++i) ASSERT_EQ(all[i], i);
}
