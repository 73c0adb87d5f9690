#include "platform/dispatch/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;

TEST(WorkerPool, StopAndWaitLetsARunningJobFinishAndRefusesNewOnes) {
    plat::WorkerPool pool(1);
    std::promise<void> started;
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    pool.submit(plat::DispatchPriority::Default, [&] {
        started.set_value();
        while (!release) std::this_thread::sleep_for(1ms);
        finished = true;
    });
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);

    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release = true;
    });
    EXPECT_TRUE(pool.stopAndWait(10s));
    EXPECT_TRUE(finished);
    releaser.join();

    std::atomic<bool> lateRan{false};
    pool.submit(plat::DispatchPriority::Default, [&] { lateRan = true; });
    std::this_thread::sleep_for(20ms);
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
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(pool.stopAndWait(30ms));
    release = true;  // lets the pool's destructor join it
}
