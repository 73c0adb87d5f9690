/*
 * Checks the bounded queue of owned pointers: what `push` returns, which items are lost when it is
 * full, and who deletes them. Items count their own deletions, so each test can compare that
 * number with the items dropped, flushed or taken. A popped item belongs to the test, which
 * deletes it.
 */
#include "engine/core/TQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace PlimoPlayer {
namespace {

// An item that counts its deletions.
struct Item {
    // `deleted` is kept by reference, so the counter must outlive every item, including those the
    // queue deletes in its destructor.
    Item(int id, int& deleted) : id(id), deleted(deleted) {}
    ~Item() { ++deleted; }
    int id;
    int& deleted;
};

TEST(TQueueTest, PushReportsCountAndDropsOldestWhenFull) {
    struct Case {
        int capacity;
        int pushes;
        std::vector<int> counts;  // push results
        std::vector<int> left;    // ids taken afterwards, oldest first
    };
    // With capacity 3, five pushes return 1, 2, 3, 3, 3: ids 0 and 1 make room for 3 and 4.
    // Capacity 0 keeps nothing, and each pushed item is deleted.
    const Case cases[] = {
        {1, 3, {1, 1, 1}, {2}},
        {3, 5, {1, 2, 3, 3, 3}, {2, 3, 4}},
        {4, 2, {1, 2}, {0, 1}},
        {0, 2, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        int deleted = 0;
        TQueue<Item> queue(c.capacity);
        std::vector<int> counts;
        for (int id = 0; id < c.pushes; ++id) counts.push_back(queue.push(new Item(id, deleted)));
        EXPECT_EQ(counts, c.counts) << "capacity " << c.capacity;
        // Compared before the loop below, whose own deletes raise the counter too.
        EXPECT_EQ(deleted, c.pushes - static_cast<int>(c.left.size())) << "capacity " << c.capacity;
        EXPECT_EQ(queue.size(), static_cast<int>(c.left.size()));
        std::vector<int> left;
        while (Item* item = queue.popup()) {
            left.push_back(item->id);
            delete item;
        }
        EXPECT_EQ(left, c.left) << "capacity " << c.capacity;
    }
}

TEST(TQueueTest, PopupGivesBackTheCallersIntsAndClearsThemWhenEmpty) {
    int deleted = 0;
    TQueue<Item> queue(2);
    queue.push(new Item(1, deleted), 4096, 23);
    // Starting at -1 shows that both the stored values and the later zeros were really written.
    int length = -1, stamp = -1;
    Item* item = queue.popup(&length, &stamp);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->id, 1);
    EXPECT_EQ(length, 4096);
    EXPECT_EQ(stamp, 23);
    delete item;
    EXPECT_EQ(queue.popup(&length, &stamp), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(stamp, 0);
}

TEST(TQueueTest, FlushAndDestructorDeleteQueuedItems) {
    int deleted = 0;
    {
        TQueue<Item> queue(8);
        for (int id = 0; id < 3; ++id) queue.push(new Item(id, deleted));
        queue.flush();
        EXPECT_EQ(deleted, 3);
        EXPECT_EQ(queue.size(), 0);
        // The queue is usable again after a flush. These five are left for the destructor, which
        // makes 3 + 5 = 8.
        for (int id = 0; id < 5; ++id) queue.push(new Item(id, deleted));
    }
    EXPECT_EQ(deleted, 8);
}

TEST(TQueueTest, WrapsAroundTheRingManyTimes) {
    int deleted = 0;
    TQueue<Item> queue(3);
    for (int id = 0; id < 100; ++id) {
        queue.push(new Item(id, deleted));
        // From id 5 on, every odd push finds three items and drops the oldest, then the pop takes
        // the next: 2, 3, 4 becomes 3, 4, 5 and then 4, 5.
        if (id % 2 == 1) {
            Item* item = queue.popup();
            ASSERT_NE(item, nullptr);
            delete item;
        }
    }
    // Items still queued are the newest ones, in order.
    std::vector<int> left;
    while (Item* item = queue.popup()) {
        left.push_back(item->id);
        delete item;
    }
    EXPECT_EQ(left, (std::vector<int>{98, 99}));
    EXPECT_EQ(deleted, 100);  // each item exactly once, by the ring or by the test
}

}  // namespace
}  // namespace PlimoPlayer
