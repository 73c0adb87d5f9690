#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/runloop/RunLoop.h"

#include "support/ChildProcess.h"
#include "support/ManualClockScope.h"
#include "support/ThreadWakes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using plat::DispatchQueue;

namespace {

// Counts how many tasks run at once and the most seen.
struct OverlapCounter {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    void enter() {
        const int now = ++inside;
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --inside; }
};

constexpr const char* kDelayedThread = "plat.after";

// Waits until the delayed-work thread sleeps in its condition wait.
test::ThreadSleep settledDelayedThreadWait() {
    test::ThreadSleep wait;
    EXPECT_TRUE(test::waitUntil([&] { return (wait = test::threadSleep(kDelayedThread)).inConditionWait; }));
    return wait;
}

}  // namespace

TEST(DispatchQueue, SerialQueueRunsInOrderOneAtATime) {
    const auto queue = DispatchQueue::serial("test.serial");
    EXPECT_EQ(queue->label(), "test.serial");
    OverlapCounter overlap;
    std::vector<int> order;
    std::mutex orderMutex;
    std::vector<std::thread> producers;
    // One producer keeps its own order; the others add load.
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                queue->async([&, t, i] {
                    overlap.enter();
                    if (t == 0) {
                        std::lock_guard lock(orderMutex);
                        order.push_back(i);
                    }
                    overlap.leave();
                });
            }
        });
    }
    for (auto& p : producers) p.join();
    queue->sync([] {});
    EXPECT_EQ(overlap.most, 1);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(DispatchQueue, ConcurrentQueueOverlapsAndBarrierRunsAlone) {
    const auto queue = DispatchQueue::concurrent("test.concurrent");
    OverlapCounter overlap;
    std::atomic<int> before{0};
    std::atomic<int> seenByBarrier{-1};
    std::atomic<int> insideAtBarrier{-1};
    plat::DispatchSemaphore bothInside;
    std::atomic<int> arrived{0};
    for (int i = 0; i < 2; ++i) {
        queue->async([&] {
            overlap.enter();
            if (++arrived == 2) bothInside.signal();
            // Hold until both are inside, to prove they overlap; a queue that
            // runs them one at a time lets go after a while and fails below.
            const auto deadline = std::chrono::steady_clock::now() + test::scaled(10s);
            while (arrived < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            std::this_thread::sleep_for(5ms);
            ++before;
            overlap.leave();
        });
    }
    queue->barrierAsync([&] {
        seenByBarrier = before.load();
        insideAtBarrier = overlap.inside.load();
    });
    std::atomic<bool> afterRan{false};
    queue->async([&] { afterRan = seenByBarrier.load() == 2; });
    EXPECT_TRUE(bothInside.wait(test::scaled(10s))) << "the two tasks never ran at the same time";
    queue->barrierSync([] {});
    queue->sync([] {});
    EXPECT_EQ(overlap.most, 2);
    EXPECT_EQ(seenByBarrier, 2);
    EXPECT_EQ(insideAtBarrier, 0);
    EXPECT_TRUE(afterRan);
}

// Producers on many threads queue tasks and barriers at once, so that the
// queue's and the pool's lists grow while they are drained and wrap round.
// Each task marks its own slot without a lock: a barrier reads its
// producer's earlier slots, which the queue must have made visible, and
// ThreadSanitizer reports it if not.
TEST(DispatchQueue, ConcurrentQueueFromManyProducersRunsEachTaskOnceAndBarriersAfterTheirs) {
    constexpr int kProducers = 8;
    constexpr int kTasks = 600;
    constexpr int kBarrierEvery = 50;
    const auto queue = DispatchQueue::concurrent("test.producers");
    std::vector<int> runs(kProducers * kTasks, 0);
    std::atomic<int> unseenByBarriers{0};
    std::atomic<int> barriersNotAlone{0};
    OverlapCounter overlap;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasks; ++i) {
                queue->async([&, slot = p * kTasks + i] {
                    overlap.enter();
                    ++runs[slot];
                    overlap.leave();
                });
                if ((i + 1) % kBarrierEvery != 0) continue;
                queue->barrierAsync([&, p, upTo = i] {
                    if (overlap.inside != 0) ++barriersNotAlone;
                    for (int earlier = 0; earlier <= upTo; ++earlier) {
                        if (runs[p * kTasks + earlier] != 1) ++unseenByBarriers;
                    }
                });
            }
        });
    }
    for (auto& producer : producers) producer.join();
    queue->barrierSync([] {});
    EXPECT_EQ(unseenByBarriers, 0) << "a barrier ran before a task queued ahead of it";
    EXPECT_EQ(barriersNotAlone, 0);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), kProducers * kTasks) << "a task ran twice or never";
}

TEST(DispatchQueue, SyncOnItsOwnSerialQueueOrMainThreadRunsInline) {
    const auto queue = DispatchQueue::serial("test.reentrant");
    bool inner = false;
    queue->sync([&] {
        EXPECT_EQ(DispatchQueue::current(), queue);
        queue->sync([&] { inner = true; });
    });
    EXPECT_TRUE(inner);

    ASSERT_TRUE(plat::RunLoop::isMainThread());
    bool onMain = false;
    DispatchQueue::main()->sync([&] { onMain = true; });
    EXPECT_TRUE(onMain);
}

TEST(DispatchQueue, SyncOnMainFromWorkerWaitsForTheMainLoop) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        DispatchQueue::main()->sync([] { EXPECT_TRUE(plat::RunLoop::isMainThread()); });
        done = true;
    });
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return done.load(); }, test::scaled(5s)));
    worker.join();
}

TEST(DispatchQueue, GlobalQueuesByPriority) {
    EXPECT_EQ(DispatchQueue::global(), DispatchQueue::global(plat::DispatchPriority::Default));
    EXPECT_NE(DispatchQueue::global(plat::DispatchPriority::Background), DispatchQueue::global());
    EXPECT_EQ(DispatchQueue::global()->kind(), DispatchQueue::Kind::Concurrent);
    plat::DispatchSemaphore done;
    for (auto p : {plat::DispatchPriority::High, plat::DispatchPriority::Low, plat::DispatchPriority::Background}) {
        DispatchQueue::global(p)->async([&] { done.signal(); });
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(done.wait(test::scaled(5s)));
}

TEST(DispatchQueue, AfterIsNeverEarlyOnTheManualClock) {
    test::ManualClockScope clock;
    std::atomic<int> ran{0};
    DispatchQueue::main()->after(plat::fromSeconds(2), [&] { ++ran; });
    auto& loop = plat::RunLoop::main();
    settledDelayedThreadWait();
    const std::int64_t sleeps = test::voluntarySwitches(kDelayedThread);
    clock.advance(1.999);
    // The advance wakes the delayed-work thread; once it sleeps again it has
    // looked at the entry, and one it let go early is on the main queue ahead
    // of the marker.
    EXPECT_TRUE(test::waitUntil([&] {
        return test::voluntarySwitches(kDelayedThread) > sleeps && test::threadSleep(kDelayedThread).inConditionWait;
    }));
    bool marked = false;
    DispatchQueue::main()->async([&] { marked = true; });
    EXPECT_TRUE(loop.runUntil([&] { return marked; }, test::scaled(5s)));
    EXPECT_EQ(ran, 0);
    clock.advance(0.001);
    EXPECT_TRUE(loop.runUntil([&] { return ran > 0; }, test::scaled(5s)));
    EXPECT_EQ(ran, 1);
}

// Nothing due, or only entries on a manual clock that moves by advances
// alone: the thread sleeps until told, never waking on a timer of its own.
TEST(DispatchQueue, DelayedWorkSleepsWithoutATimeOutUntilADeadlineExists) {
    plat::DispatchSemaphore ran;
    DispatchQueue::global()->after(0ms, [&] { ran.signal(); });
    ASSERT_TRUE(ran.wait(test::scaled(5s)));
    EXPECT_FALSE(settledDelayedThreadWait().hasTimeOut) << "nothing is due";
    {
        test::ManualClockScope clock;
        DispatchQueue::global()->after(plat::fromSeconds(2), [&] { ran.signal(); });
        EXPECT_FALSE(settledDelayedThreadWait().hasTimeOut) << "due on a manual clock";
        clock.advance(2);
        ASSERT_TRUE(ran.wait(test::scaled(5s)));
    }
    DispatchQueue::global()->after(1h, [] {});
    EXPECT_TRUE(settledDelayedThreadWait().hasTimeOut) << "due in an hour on the system clock";
}

TEST(DispatchQueue, DelayedWorkFollowsAClockReplacedWhileItSleeps) {
    test::ManualClockScope first;
    std::atomic<bool> ran{false};
    DispatchQueue::global()->after(plat::fromSeconds(2), [&] { ran = true; });
    settledDelayedThreadWait();
    const auto second = std::make_shared<plat::ManualClock>();
    plat::Clock::setCurrent(second);
    second->advance(plat::fromSeconds(2));
    EXPECT_TRUE(test::waitUntil([&] { return ran.load(); }));
}

TEST(DispatchQueue, AfterOnTheSystemClockWaitsItsDelay) {
    const auto start = std::chrono::steady_clock::now();
    plat::DispatchSemaphore done;
    std::chrono::steady_clock::time_point ranAt;
    DispatchQueue::global()->after(30ms, [&] {
        ranAt = std::chrono::steady_clock::now();
        done.signal();
    });
    ASSERT_TRUE(done.wait(test::scaled(5s)));
    EXPECT_GE(ranAt - start, 30ms);
}

TEST(DispatchSemaphore, CountsAndTimesOut) {
    plat::DispatchSemaphore semaphore(1);
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_FALSE(semaphore.wait(10ms));
    std::thread signaller([&] { semaphore.signal(); });
    EXPECT_TRUE(semaphore.wait(5s));
    signaller.join();
}

TEST(DispatchQueue, ProgramEndsAlthoughAJobIsBlockedAtExit) {
    // The thread sanitizer's runtime would wait a second at exit on its own.
    const char* tsanOptions = std::getenv("TSAN_OPTIONS");
    const std::string noExitWait = "TSAN_OPTIONS=" + std::string(tsanOptions ? tsanOptions : "") + ":atexit_sleep_ms=0";
    for (const std::string mode : {"main-sync", "stuck-job"}) {
        test::ChildProcess probe({EXIT_PROBE, mode}, {noExitWait});
        ASSERT_TRUE(probe.readUntil("ending\n")) << mode;
        // A blocked job would hold the exit for good; the bound only has to
        // outlast a slow, sanitized exit on a loaded machine.
        const auto ending = probe.waitForEnd(test::scaled(10s));
        ASSERT_TRUE(ending) << mode << ": still running long after main returned";
        EXPECT_EQ(ending->exitCode, 0) << mode;
    }
}
