/*
 * Checks a bounded queue of raw pointers: what push and popup answer, and when the release
 * function runs. The items are small integers cast to pointers and are not dereferenced here; the
 * release functions write them to global vectors, which the tests compare afterwards. A push
 * beyond the capacity drops the oldest item through the release function, popup gives an item away
 * without it, and the destructor releases what is left.
 */
#include "engine/core/Queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace PlimoPlayer {
namespace {

std::vector<std::intptr_t> g_released;

void recordRelease(void* item, Queue*, QueueNode*) { g_released.push_back(reinterpret_cast<std::intptr_t>(item)); }

void* itemFor(std::intptr_t id) { return reinterpret_cast<void*>(id); }

class QueueTest : public ::testing::Test {
protected:
    // The vector outlives each test, so ids left by one would fail the next.
    void SetUp() override { g_released.clear(); }
};

TEST_F(QueueTest, SeventeenthPushReleasesTheFirstItem) {
    Queue queue(16, recordRelease);
    for (std::intptr_t id = 1; id <= 16; ++id) EXPECT_EQ(queue.push(itemFor(id)), static_cast<int>(id));
    EXPECT_TRUE(g_released.empty());
    // One item comes and one goes, so the answer stays 16 instead of reaching 17.
    EXPECT_EQ(queue.push(itemFor(17), 5, 6), 16);
    EXPECT_EQ(g_released, std::vector<std::intptr_t>{1});
    EXPECT_EQ(queue.size(), 16);
}

TEST_F(QueueTest, PopupHandsOverWithoutReleasingAndDestructorReleasesTheRest) {
    {
        Queue queue(4, recordRelease);
        queue.push(itemFor(1), 10, 20);
        queue.push(itemFor(2));
        queue.push(itemFor(3));
        int a = -1, b = -1;
        EXPECT_EQ(queue.popup(&a, &b), itemFor(1));
        EXPECT_EQ(a, 10);
        EXPECT_EQ(b, 20);
        // Item 2 was pushed without ints, so a changes from 10 to the default 0; a null pointer
        // skips the second int.
        EXPECT_EQ(queue.popup(&a, nullptr), itemFor(2));
        EXPECT_EQ(a, 0);
        EXPECT_TRUE(g_released.empty());
    }
    EXPECT_EQ(g_released, std::vector<std::intptr_t>{3});
}

TEST_F(QueueTest, WorksWithoutReleaseFunction) {
    Queue queue(1, nullptr);
    EXPECT_EQ(queue.push(itemFor(1)), 1);
    EXPECT_EQ(queue.push(itemFor(2)), 1);
    EXPECT_EQ(queue.popup(nullptr, nullptr), itemFor(2));
    EXPECT_EQ(queue.popup(nullptr, nullptr), nullptr);
}

struct Released {
    std::intptr_t item;
    std::uintptr_t queue;  // an address only: the queue may be gone
    std::intptr_t nodeItem;
    int a;
    int b;
    bool operator==(const Released&) const = default;
};

std::vector<Released> g_releasedNodes;

// Copies the node's fields during the call, so the later comparison does not depend on the node
// still existing.
void recordNode(void* item, Queue* queue, QueueNode* node) {
    g_releasedNodes.push_back({reinterpret_cast<std::intptr_t>(item), reinterpret_cast<std::uintptr_t>(queue),
                               reinterpret_cast<std::intptr_t>(node->item), node->length, node->stamp});
}

TEST_F(QueueTest, ReleaseGetsTheQueueAndTheNodeWithTheItemsInts) {
    // SetUp clears only g_released, not this vector.
    g_releasedNodes.clear();
    std::uintptr_t fullAddress = 0;
    std::uintptr_t emptyAddress = 0;
    {
        Queue full(1, recordNode);
        Queue empty(0, recordNode);
        fullAddress = reinterpret_cast<std::uintptr_t>(&full);
        emptyAddress = reinterpret_cast<std::uintptr_t>(&empty);
        full.push(itemFor(1), 10, 11);
        full.push(itemFor(2), 20, 21);   // drops 1
        empty.push(itemFor(3), 30, 31);  // holds nothing: released at once
        // 2 goes with its queue.
    }
    // In order of release: 1 is dropped by the second push, 3 is refused by the queue of capacity
    // 0, and 2 goes when full is destroyed.
    const std::vector<Released> expected = {
        {1, fullAddress, 1, 10, 11},
        {3, emptyAddress, 3, 30, 31},
        {2, fullAddress, 2, 20, 21},
    };
    EXPECT_EQ(g_releasedNodes, expected);
}

}  // namespace
}  // namespace PlimoPlayer
