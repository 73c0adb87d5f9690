#include "platform/dispatch/WorkerPool.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

TEST(WorkerPool, StopAndWaitLetsARunningJobFinishAndRefusesNewOnes) {
    std::promise<void> started;
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> lateRan{false};
    std::optional<plat::WorkerPool> pool(std::in_place, 1);
    pool->submit(plat::DispatchPriority::Default, [&] {
        started.set_value();
        while (!release) std::this_thread::sleep_for(1ms);
        finished = true;
    });
    ASSERT_EQ(started.get_future().wait_for(test::scaled(10s)), std::future_status::ready);

    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release = true;
    });
    EXPECT_TRUE(pool->stopAndWait(test::scaled(10s)));
    EXPECT_TRUE(finished);
    releaser.join();

    pool->submit(plat::DispatchPriority::Default, [&] { lateRan = true; });
    // The pool's end joins its workers: a job they took has run by then.
    pool.reset();
    EXPECT_FALSE(lateRan);
}

TEST(WorkerPool, StopAndWaitGivesUpOnAJobThatDoesNotEnd) {
    // Declared before the pool, so that they outlive the job its destructor joins.
    std::promise<void> started;
    std::atomic<bool> release{false};
    plat::WorkerPool pool(1);
    pool.submit(plat::DispatchPriority::Default, [&] {
        started.set_value();
        while (!release) std::this_thread::sleep_for(1ms);
    });
    ASSERT_EQ(started.get_future().wait_for(test::scaled(10s)), std::future_status::ready);
    EXPECT_FALSE(pool.stopAndWait(30ms));
    release = true;  // lets the pool's destructor join it
}
