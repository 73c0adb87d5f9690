/*
 * Checks an event that keeps a set until one wait consumes it. The constructor takes the default
 * period in milliseconds that Wait() uses, WaitFor brings its own, and WaitUntil takes a
 * steady-clock deadline in nanoseconds. The threaded cases count releases in atomics and poll
 * them, so that a lost wake-up fails a check instead of hanging in join.
 */
#include "engine/net/common/Event.h"

#include "support/ThreadWakes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono;

TEST(EventTest, SignalBeforeWaitIsKeptAndCountsOnce) {
    common::Event event(50);
    event.Set();
    event.Set();
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(0)) << "two sets release one wait";
}

TEST(EventTest, TimedOutWaitReportsFalseAfterThePeriod) {
    common::Event event(30);
    const auto start = steady_clock::now();
    EXPECT_FALSE(event.Wait());
    EXPECT_GE(steady_clock::now() - start, milliseconds(30));
    EXPECT_FALSE(event.WaitUntil(common::SteadyNowNs() - 1'000'000)) << "a past deadline returns at once";
}

TEST(EventTest, OneSetReleasesOneOfTwoWaiters) {
    common::Event event(10'000);
    std::atomic<int> released{0};
    const auto waiter = [&] {
        if (event.WaitFor(10'000)) ++released;
    };
    std::thread first(waiter);
    std::thread second(waiter);
    std::this_thread::sleep_for(milliseconds(20));  // let both block; not needed for the result
    event.Set();
    // The second set has to wait for the first release: two sets with no wake-up between them can
    // merge into one and leave a waiter blocked.
    ASSERT_TRUE(test::waitUntil([&] { return released == 1; }));
    event.Set();
    ASSERT_TRUE(test::waitUntil([&] { return released == 2; }));
    first.join();
    second.join();
}

TEST(EventTest, UntimedWaitEndsOnlyOnASet) {
    common::Event event(10);
    event.Set();
    event.WaitUntilSet();
    EXPECT_FALSE(event.WaitFor(0)) << "the untimed wait consumed the earlier set";

    std::atomic<bool> released{false};
    std::thread waiter([&] {
        pthread_setname_np(pthread_self(), "EventWaiter");
        event.WaitUntilSet();
        released = true;
    });
    // Asleep without a time-out, nothing but a set can wake it.
    test::ThreadSleep waiting;
    // Each poll stores its snapshot in `waiting`, so the time-out check below looks at the very
    // sleep that ended the poll.
    EXPECT_TRUE(test::waitUntil([&] { return (waiting = test::threadSleep("EventWaiter")).inConditionWait; }));
    EXPECT_FALSE(waiting.hasTimeOut);
    // Several default periods pass with the waiter still held.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_FALSE(released);
    event.Set();
    ASSERT_TRUE(test::waitUntil([&] { return released.load(); }));
    waiter.join();
}

}  // namespace
