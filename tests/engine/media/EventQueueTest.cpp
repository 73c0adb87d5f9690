/*
 * Drives an EventQueue from the test thread, often with the queue's own thread held inside a
 * blocking event, so that what is pending is known exactly before anything runs. The events report
 * into a Journal that the fixture owns, and the fixture outlives the queue in each test body.
 * Because events run on another thread, the checks are made while that thread is held, after
 * waiting for a counter, or once the queue has been stopped.
 */
#include "engine/core/EventQueue.h"

#include "support/Gate.h"
#include "support/RecordedCalls.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <vector>

namespace PlimoPlayer {
namespace {

// What the events of one test did, shared with the events themselves.
struct Journal {
    test::RecordedCalls<int> ran;
    test::RecordedCalls<int> dropped;
    // Counted in the destructor, so it covers events that ran, were dropped or were left in the
    // ring. It is atomic because the test thread reads it while the event thread may be deleting
    // an event.
    std::atomic<int> deleted{0};
};

class RecordingEvent : public EventQueue::Event {
public:
    RecordingEvent(Journal& journal, int id) : journal_(journal), id_(id) {}
    ~RecordingEvent() override { ++journal_.deleted; }
    void run(EventQueue&) override { journal_.ran.add(id_); }
    void dropped(EventQueue&) override { journal_.dropped.add(id_); }

private:
    Journal& journal_;
    const int id_;
};

// Holds the event thread until the test opens the gate.
class BlockingEvent : public EventQueue::Event {
public:
    BlockingEvent(test::Gate& entered, test::Gate& release) : entered_(entered), release_(release) {}
    void run(EventQueue&) override {
        // Opening this gate first tells block() that the event has left the ring and is running,
        // so it takes up no slot in the capacity sums of the tests.
        entered_.open();
        release_.wait();
    }

private:
    test::Gate& entered_;
    test::Gate& release_;
};

class EventQueueTest : public ::testing::Test {
protected:
    // Starts `queue` and parks its thread inside a blocking event.
    void block(EventQueue& queue) {
        // A failed ASSERT here only returns from block(), not from the test that called it.
        ASSERT_EQ(queue.start(), 0);
        queue.postEvent(new BlockingEvent(entered_, release_));
        ASSERT_TRUE(entered_.wait());
    }

    // Nothing closes the gates again, so block() can hold a thread only once per test.
    test::Gate entered_;
    test::Gate release_;
    Journal journal_;
};

TEST_F(EventQueueTest, FullRingDropsOldestPendingEventUnrunAndRunsTheRestInOrder) {
    {
        EventQueue queue(32);
        block(queue);
        // Ids 0 to 31 fill the 32 slots and id 32 pushes out id 0. The post that causes the drop
        // still answers 1.
        for (int id = 0; id < 33; ++id) EXPECT_EQ(queue.postEvent(new RecordingEvent(journal_, id)), 1);
        // The event thread is still held, so the dropped event must have been deleted during the
        // post itself.
        EXPECT_EQ(journal_.deleted, 1);
        release_.open();
        // Stopping now would drop one more, so wait for the ring to drain.
        ASSERT_TRUE(test::waitUntil([&] { return journal_.deleted == 33; }));
        queue.stop(true);
    }
    std::vector<int> expected;
    for (int id = 1; id < 33; ++id) expected.push_back(id);
    EXPECT_EQ(journal_.ran.snapshot(), expected);
    EXPECT_EQ(journal_.dropped.snapshot(), std::vector<int>{0});
    EXPECT_EQ(journal_.deleted, 33);
}

TEST_F(EventQueueTest, StopWithPendingRunsEverythingPostedBeforeTheStop) {
    {
        EventQueue queue(32);
        block(queue);
        queue.postEvent(new RecordingEvent(journal_, 1));
        queue.postEvent(new RecordingEvent(journal_, 2));
        // The stop event sits in the ring between 2 and 3, so 1 and 2 run and 3 stays behind.
        queue.postEvent(new EventQueue::StopEvent());
        queue.postEvent(new RecordingEvent(journal_, 3));
        release_.open();
        queue.stop(true);
        EXPECT_FALSE(queue.isStarted());
        EXPECT_EQ(journal_.ran.snapshot(), (std::vector<int>{1, 2}));
        EXPECT_EQ(journal_.deleted, 2);  // the late event waits in the ring
    }
    // Destroying the queue deletes the event left in the ring without running it: the count goes
    // from 2 to 3 and the list of runs stays the same.
    EXPECT_EQ(journal_.ran.snapshot(), (std::vector<int>{1, 2}));
    EXPECT_EQ(journal_.deleted, 3);
}

TEST_F(EventQueueTest, DroppedStopEventStillEndsTheThread) {
    EventQueue queue(4);
    block(queue);
    queue.postEvent(new EventQueue::StopEvent());
    // The stop event and ids 0 to 2 fill the four slots, and id 3 then pushes out the stop event.
    // That one is not counted in the journal, so the deleted count stays 0.
    for (int id = 0; id < 4; ++id) queue.postEvent(new RecordingEvent(journal_, id));
    EXPECT_EQ(journal_.deleted, 0);
    release_.open();
    // The stop asked for by the dropped event still holds: the thread ends
    // after the blocking event, so none of the later events runs.
    queue.stop(true);
    EXPECT_TRUE(journal_.ran.snapshot().empty());
}

TEST_F(EventQueueTest, StopWithoutPendingWakesAnIdleThread) {
    EventQueue queue(32);
    ASSERT_EQ(queue.start(), 0);
    queue.postEvent(new RecordingEvent(journal_, 1));
    // Once the event is deleted the queue is empty, so stop(false) has to end a thread with
    // nothing left to do.
    ASSERT_TRUE(test::waitUntil([&] { return journal_.deleted == 1; }));
    queue.stop(false);
    EXPECT_FALSE(queue.isStarted());
    EXPECT_EQ(journal_.ran.snapshot(), std::vector<int>{1});
}

TEST_F(EventQueueTest, SecondStartAndSecondStopDoNothing) {
    EventQueue queue(32);
    EXPECT_EQ(queue.start(), 0);
    EXPECT_EQ(queue.start(), 0);
    queue.postEvent(new RecordingEvent(journal_, 1));
    queue.stop(true);
    queue.stop(true);
    queue.stop(false);
    EXPECT_EQ(journal_.ran.snapshot(), std::vector<int>{1});
    // Stopped queues may start again and keep running in order.
    EXPECT_EQ(queue.start(), 0);
    queue.postEvent(new RecordingEvent(journal_, 2));
    queue.stop(true);
    EXPECT_EQ(journal_.ran.snapshot(), (std::vector<int>{1, 2}));
}

TEST_F(EventQueueTest, EventsMayPostFromTheEventThread) {
    struct Chain : EventQueue::Event {
        Chain(Journal& journal, int left) : journal(journal), left(left) {}
        void run(EventQueue& queue) override {
            journal.ran.add(left);
            // Each link posts the next one while it runs, so at most one is pending and a ring of
            // two never drops any. Starting at 3 gives four runs.
            if (left > 0) queue.postEvent(new Chain(journal, left - 1));
        }
        Journal& journal;
        int left;
    };
    EventQueue queue(2);
    ASSERT_EQ(queue.start(), 0);
    queue.postEvent(new Chain(journal_, 3));
    ASSERT_TRUE(test::waitUntil([&] { return journal_.ran.snapshot().size() == 4; }));
    queue.stop(true);
    EXPECT_EQ(journal_.ran.snapshot(), (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(EventQueueTest, FailedThreadCreationLeavesTheQueueStopped) {
    pthread_attr_t saved;
    // The default attributes belong to the whole process, so they are saved here and put back
    // right after start(), before another thread could be created with them.
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    // A stack larger than the address space cannot be mapped.
    pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    int result = 0;
    {
        EventQueue queue(32);
        result = queue.start();
        ASSERT_EQ(pthread_setattr_default_np(&saved), 0);
        EXPECT_FALSE(queue.isStarted());
        // With no thread to run it, the event must still be deleted by the time the queue is gone.
        queue.postEvent(new RecordingEvent(journal_, 1));
        queue.stop(true);  // must not join a thread that never existed
    }
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    EXPECT_NE(result, 0);
    EXPECT_TRUE(journal_.ran.snapshot().empty());
    EXPECT_EQ(journal_.deleted, 1);
}

}  // namespace
}  // namespace PlimoPlayer
