// What the dispatch queues behind every main-loop turn do on the thread that
// queues a task, once warm: keep the closure in the job and the job in room
// the queue already has, allocating nothing. Its own program, since it
// replaces the allocation operators.

#include "platform/dispatch/InlineTask.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/primitive/RingQueue.h"
#include "support/AllocationCounter.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace warm_dispatch_allocation_test {
namespace {

/// What a concurrent queue hands the pool for each task: the queue, the
/// task and whether it is a barrier.
auto startedTask(const std::shared_ptr<int>& queue, std::function<void()> task) {
    return [queue, task = std::move(task), barrier = false] {
        if (!barrier && queue) task();
    };
}

}  // namespace

TEST(WarmDispatchAllocation, AStartedTaskOfAQueueIsKeptInItsJob) {
    const auto queue = std::make_shared<int>(0);
    int ran = 0;
    // std::function keeps this task inside itself; the closure round it is
    // too large for a std::function of its own.
    std::function<void()> task = [&ran] { ++ran; };
    const test::CountedAllocations counted(test::CountedAllocations::Scope::kThisThread);
    plat::InlineTask job(startedTask(queue, std::move(task)));
    plat::InlineTask moved(std::move(job));
    moved();
    moved.reset();
    EXPECT_EQ(counted.count(), 0);
    EXPECT_EQ(ran, 1);
}

TEST(WarmDispatchAllocation, AWarmRingQueueWrapsRoundWithoutAllocating) {
    plat::RingQueue<plat::InlineTask> queue;
    const auto held = std::make_shared<int>(0);
    for (int i = 0; i < 16; ++i) queue.push_back([held] { ++*held; });
    while (!queue.empty()) queue.pop_front();
    const test::CountedAllocations counted(test::CountedAllocations::Scope::kThisThread);
    // 7 in, 5 out, many times over: the head and tail go round the buffer.
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < 7; ++i) queue.push_back([held] { ++*held; });
        for (int i = 0; i < 7; ++i) {
            queue.front()();
            queue.pop_front();
        }
    }
    EXPECT_EQ(counted.count(), 0);
    EXPECT_EQ(*held, 700);
}

// A pool whose one worker has started and whose queue has held as many jobs
// before takes more without allocating on the submitting thread.
TEST(WarmDispatchAllocation, AWarmWorkerPoolTakesJobsWithoutAllocating) {
    constexpr int kJobs = 32;
    const auto queue = std::make_shared<int>(0);
    std::atomic<bool> open{false};
    std::atomic<int> ran{0};
    plat::WorkerPool pool(1);
    const auto submitAll = [&] {
        for (int i = 0; i < kJobs; ++i) {
            pool.submit(plat::DispatchPriority::Default, startedTask(queue, [&ran] { ++ran; }));
        }
    };
    // Warm: the worker starts, and waits while all the jobs queue up.
    pool.submit(plat::DispatchPriority::Default, [&open] {
        while (!open) std::this_thread::yield();
    });
    submitAll();
    open = true;
    ASSERT_TRUE(test::waitUntil([&] { return ran == kJobs; }, test::scaled(std::chrono::seconds(10))));
    long allocations = 0;
    {
        const test::CountedAllocations counted(test::CountedAllocations::Scope::kThisThread);
        submitAll();
        allocations = counted.count();
    }
    EXPECT_TRUE(test::waitUntil([&] { return ran == 2 * kJobs; }, test::scaled(std::chrono::seconds(10))));
    EXPECT_EQ(allocations, 0);
}

}  // namespace warm_dispatch_allocation_test
