/*
 * Runs tasks through a pool whose workers share one run list, while a timer thread of its own
 * passes delayed tasks on once they are due. Gates and latches hold workers at known points, so
 * that thread counts, queue lengths and merges by id are read in a settled state. Locals that a
 * task may still touch late are declared before the pool, because its destructor waits for the
 * running task. Where order matters the pool has a single worker, which makes the order of taking
 * tasks also the order of running them.
 */
#include "engine/net/common/ThreadPool.h"

#include "support/Gate.h"
#include "support/ThreadWakes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using Pool = common::ThreadPool<std::function<void()>>;

TEST(ThreadPoolTest, MaximumBelowOneMeansOneWorker) {
    for (const int max : {0, -3}) {
        test::Gate gate;
        std::atomic<int> ran{0};
        Pool pool(max);
        EXPECT_EQ(pool.WorkerCount(), 1u) << "one worker from construction";
        // The first task holds the sole worker at the closed gate, so the other two pile up. Such
        // a backlog would make a pool with room to grow start another worker.
        for (int i = 0; i < 3; ++i)
            pool.Post([&] {
                gate.wait();
                ++ran;
            });
        EXPECT_EQ(pool.WorkerCount(), 1u) << "max " << max;
        // The gate has to open before the pool leaves its scope, as the destructor would otherwise
        // wait for a task that never ends. One opening must let all three tasks through, since
        // they reach the gate one after another.
        gate.open();
        EXPECT_TRUE(test::waitUntil([&] { return ran == 3; }));
    }
}

TEST(ThreadPoolTest, GrowsOnDemandUpToTheMaximum) {
    test::Gate first;
    test::Gate second;
    std::latch bothRunning(2);
    std::atomic<bool> thirdRan{false};
    Pool pool(2);
    pool.Post([&] {
        bothRunning.count_down();
        first.wait();
    });
    EXPECT_EQ(pool.WorkerCount(), 1u);
    pool.Post([&] {
        bothRunning.count_down();
        second.wait();
    });
    // Read straight after the post without a wait, so the count has to rise within Post itself,
    // even if the first worker has not yet taken its task.
    EXPECT_EQ(pool.WorkerCount(), 2u) << "the second post starts the second worker";
    pool.Post([&] { thirdRan = true; });
    EXPECT_EQ(pool.WorkerCount(), 2u);

    // The latch is counted down inside the first two tasks, so past this point both workers are
    // held and the third task cannot have been taken.
    bothRunning.wait();
    EXPECT_FALSE(thirdRan);
    EXPECT_EQ(pool.QueuedCount(), 1u) << "the third task waits for a free worker";
    // Freeing one worker is enough for the third task. The other stays held until the result is
    // seen.
    first.open();
    EXPECT_TRUE(test::waitUntil([&] { return thirdRan.load(); }));
    second.open();
}

TEST(ThreadPoolTest, EqualDelaysRunInPostingOrder) {
    std::mutex mutex;
    std::vector<int> order;
    // With two workers, tasks taken in the right order could still reach the mutex in the wrong
    // one.
    Pool pool(1);
    for (int i = 0; i < 8; ++i) {
        // The index is copied into each task, because the loop variable is gone when the delay
        // ends.
        pool.PostDelayed(30, [&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    }
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == 8;
    }));
    // Needs no lock: the size was seen as 8 under it, and no task is left that could append.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ThreadPoolTest, DelayedTaskRunsNoEarlierThanItsDelay) {
    std::promise<steady_clock::time_point> ran;
    Pool pool(2);
    // Taken before the post, so the measured span covers the whole delay and a correct pool cannot
    // come out under 40 ms. There is no tight upper limit, as a loaded machine may run the task
    // late.
    const auto posted = steady_clock::now();
    pool.PostDelayed(40, [&] { ran.set_value(steady_clock::now()); });
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(test::scaled(seconds(5))), std::future_status::ready);
    EXPECT_GE(future.get() - posted, milliseconds(40));
}

// Posts two tasks under one id, due the given times after one start, so that
// a loaded machine that stalls between the posts cannot flip which is
// earlier, and reports which ran and when. A sentinel with another id, due
// after both, proves the dropped one never runs: the one worker runs what is
// due in the order of the ids.
struct MergeResult {
    // Names in the order they ran; a single entry when the two posts were merged.
    std::vector<char> ran;
    // Time from the common start to the latest recorded run; a second run would overwrite the
    // first.
    milliseconds at{};
};

MergeResult PostTwiceWithOneId(int firstDelayMs, int secondDelayMs) {
    std::mutex mutex;
    MergeResult result;
    std::promise<void> sentinel;
    Pool pool(1);
    const std::int64_t startNs = common::SteadyNowNs();
    // The same instant as a time point, which relies on SteadyNowNs counting from the steady
    // clock's epoch.
    const steady_clock::time_point start{nanoseconds(startNs)};
    // Widened to 64 bits before multiplying: 3000 ms are already 3'000'000'000 ns, too many for a
    // 32-bit int.
    const auto dueAfter = [startNs](int delayMs) { return startNs + std::int64_t{delayMs} * 1'000'000; };
    const auto record = [&](char name) {
        std::lock_guard lock(mutex);
        result.ran.push_back(name);
        result.at = duration_cast<milliseconds>(steady_clock::now() - start);
    };
    pool.PostAt(7, dueAfter(firstDelayMs), [&] { record('A'); });
    pool.PostAt(7, dueAfter(secondDelayMs), [&] { record('B'); });
    // For delays of 1000 and 300 ms the sentinel is due at 1050 ms, when the time of the losing
    // task has passed as well.
    pool.PostAt(8, dueAfter(std::max(firstDelayMs, secondDelayMs) + 50), [&] { sentinel.set_value(); });
    EXPECT_EQ(sentinel.get_future().wait_for(test::scaled(seconds(5))), std::future_status::ready);
    // Declared after the pool and so released before the pool's destructor waits for its worker,
    // which may need this mutex to finish.
    std::lock_guard lock(mutex);
    return result;
}

// First the second post is due sooner and replaces the waiting task; then the first post is due
// sooner and the second is ignored. In both rounds the survivor must keep the time of 300 ms.
TEST(ThreadPoolTest, PostAtMergesByIdAndTheEarlierDueTimeWins) {
    const MergeResult later = PostTwiceWithOneId(1000, 300);
    EXPECT_EQ(later.ran, std::vector<char>{'B'});
    EXPECT_GE(later.at, milliseconds(300));

    const MergeResult earlier = PostTwiceWithOneId(300, 1000);
    EXPECT_EQ(earlier.ran, std::vector<char>{'A'});
    EXPECT_GE(earlier.at, milliseconds(300));
}

TEST(ThreadPoolTest, IdWaitingInTheRunListIgnoresPostsAndIsFreeOnceTaken) {
    test::Gate blocker;
    std::latch blocking(1);
    std::mutex mutex;
    std::vector<char> ran;
    const auto record = [&](char name) {
        std::lock_guard lock(mutex);
        ran.push_back(name);
    };
    test::Gate xGate;
    std::latch xRunning(1);
    Pool pool(1);
    pool.Post([&] {
        blocking.count_down();
        blocker.wait();
    });
    blocking.wait();

    // Due at once, so the timer hands X over while the only worker is still held by the blocker.
    pool.PostAt(3, common::SteadyNowNs(), [&] {
        record('X');
        xRunning.count_down();
        xGate.wait();
    });
    ASSERT_TRUE(test::waitUntil([&] { return pool.QueuedCount() == 1; })) << "X moved to the run list";
    pool.PostAt(3, common::SteadyNowNs() - 1'000'000'000, [&] { record('Y'); });  // earlier, but X is queued

    blocker.open();
    // Opening the blocker is not enough: Z posted while X was still queued would be ignored like
    // Y. X is then kept running at its own gate, which shows that the id is free from the taking
    // of the task, not from its end.
    xRunning.wait();
    pool.PostAt(3, common::SteadyNowNs(), [&] { record('Z'); });  // X was taken: the id is free again
    xGate.open();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return ran.size() == 2;
    }));
    std::lock_guard lock(mutex);
    // Had Y been kept, it would have run before Z and stood second here.
    EXPECT_EQ(ran, (std::vector<char>{'X', 'Z'}));
}

TEST(ThreadPoolTest, DestructionWaitsForTheRunningTaskAndDropsTheRest) {
    std::atomic<bool> runningFinished{false};
    std::atomic<int> droppedRan{0};
    std::atomic<bool> timerSeen{false};
    // Each waiting task holds a copy of this pointer, so a use count of one at the end shows that
    // the closures themselves are gone, not just that they never ran.
    auto dropped = std::make_shared<int>(0);
    {
        Pool pool(1, "DropPool");
        std::latch running(1);
        pool.Post([&] {
            running.count_down();
            // Held until the destruction began: the timer thread leaves only
            // on the stop, which the worker then sees before it takes more.
            EXPECT_TRUE(test::waitUntil([&] { return timerSeen && test::voluntarySwitches("DropPoolTimer") < 0; }))
                << "the destruction never stopped the timer thread";
            runningFinished = true;
        });
        running.wait();
        pool.Post([&, dropped] { ++droppedRan; });
        pool.PostDelayed(0, [&, dropped] { ++droppedRan; });
        pool.PostDelayedWithId(1, 10'000, [&, dropped] { ++droppedRan; });
        // The running task takes a negative count as the end of the timer thread, but a thread
        // that has not started yet would look the same. The flag is therefore set only once the
        // thread has been seen.
        EXPECT_TRUE(test::waitUntil([] { return test::voluntarySwitches("DropPoolTimer") >= 0; }));
        timerSeen = true;
    }
    EXPECT_TRUE(runningFinished) << "the destructor waited for the running task";
    EXPECT_EQ(droppedRan, 0);
    EXPECT_EQ(dropped.use_count(), 1) << "queued tasks were destroyed with the pool";
}

TEST(ThreadPoolTest, TasksMayPostToTheirOwnPool) {
    std::promise<void> done;
    Pool pool(2);
    // The inner posts come from inside running tasks, so a pool that kept its lock while running
    // one could block itself here.
    pool.Post([&] { pool.Post([&] { pool.PostDelayed(1, [&] { done.set_value(); }); }); });
    EXPECT_EQ(done.get_future().wait_for(test::scaled(seconds(5))), std::future_status::ready);
}

TEST(ThreadPoolTest, EmptyTasksAreDropped) {
    std::promise<void> after;
    Pool pool(1);
    pool.Post(nullptr);
    pool.PostDelayed(0, nullptr);
    pool.PostAt(2, 0, nullptr);
    // Uses the id of the empty post above, whose due time of 0 is far in the past. Had that one
    // been kept, it would win the merge and the promise would stay unset.
    pool.PostDelayedWithId(2, 0, [&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(test::scaled(seconds(5))), std::future_status::ready)
        << "the pool keeps working and the id was not taken by the empty task";
}

TEST(ThreadPoolTest, IdleThreadsSleepUntilWorkComes) {
    std::atomic<int> ran{0};
    Pool pool(1, "IdlePool");
    // A delayed task brings both threads into action, so each has to find its way back to sleep.
    pool.PostDelayed(1, [&] { ++ran; });
    ASSERT_TRUE(test::waitUntil([&] { return ran == 1; }));
    // Both back in their waits, without a time-out.
    for (const char* name : {"IdlePool", "IdlePoolTimer"}) {
        const bool asleep = test::waitUntil([&] {
            const test::ThreadSleep wait = test::threadSleep(name);
            return wait.inConditionWait && !wait.hasTimeOut;
        });
        ASSERT_TRUE(asleep) << name << " never slept without a time-out";
    }
    const std::int64_t worker = test::voluntarySwitches("IdlePool");
    const std::int64_t timer = test::voluntarySwitches("IdlePoolTimer");
    ASSERT_GE(worker, 0) << "the worker carries the pool's name";
    ASSERT_GE(timer, 0) << "so does the timer thread";

    // Longer than two of any periodic wait the threads could have.
    std::this_thread::sleep_for(milliseconds(2200));
    // A thread that woke once a second would add at least two switches in 2.2 seconds; a single
    // stray one is tolerated.
    EXPECT_LE(test::voluntarySwitches("IdlePool") - worker, 1);
    EXPECT_LE(test::voluntarySwitches("IdlePoolTimer") - timer, 1);

    // Asleep without a time-out, both still wake for work.
    pool.PostDelayed(5, [&] { ++ran; });
    pool.Post([&] { ++ran; });
    EXPECT_TRUE(test::waitUntil([&] { return ran == 3; }));
}

}  // namespace
