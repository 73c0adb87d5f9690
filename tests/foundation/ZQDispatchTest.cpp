/*
 * Checks on which thread, when and in what order ZQDispatch runs the tasks given to it. Idle tasks
 * depend on an observer of the main run loop, so the tests drive that loop themselves with
 * runUntil or runOnce; without this nothing queued for the main thread would run. Conditional
 * tasks are held back until their predicate is true, and delayed ones are tested with a manual
 * clock. Values touched from several threads are atomic, and semaphores or barriers mark the point
 * where a result is final.
 */
#include "foundation/dispatch/ZQDispatch.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include "support/ManualClockScope.h"
#include "support/WaitCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using plat::RunLoop;

namespace {

class ZQDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The observer is installed on the main queue when the instance is made.
        ZQDispatch::shared();
        // Waiting until one idle task has run proves that the observer is working before a test
        // begins to count waits.
        std::atomic<bool> idleRan{false};
        ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([&] { idleRan = true; }));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return idleRan.load(); }, 5s));
    }
};

}  // namespace

TEST_F(ZQDispatchTest, IdleTasksRunOnePerWaitInOrder) {
    // The counter sees each wait after ZQDispatch does. What matters is the difference between
    // tasks: if the first ran at count n, the next two must run at n + 1 and n + 2, one for each
    // wait.
    test::WaitCounter counter(1);           // after ZQDispatch's own observer
    std::vector<std::pair<int, int>> runs;  // (task, wait count when it ran)
    for (int i = 1; i <= 3; ++i) {
        ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([&, i] { runs.emplace_back(i, counter.waits); }));
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return runs.size() == 3; }, 5s));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(runs[i].first, i + 1);
    EXPECT_EQ(runs[1].second, runs[0].second + 1);
    EXPECT_EQ(runs[2].second, runs[1].second + 1);
}

TEST_F(ZQDispatchTest, IdleTaskFromAWorkerRunsOnTheMainThread) {
    std::atomic<bool> ranOnMain{false};
    // The thread is joined before the loop runs, so the task has been filed by then and only the
    // main loop is left to run it.
    std::thread([&] {
        ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([&] { ranOnMain = RunLoop::isMainThread(); }));
    }).join();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ranOnMain.load(); }, 5s));
}

TEST_F(ZQDispatchTest, ConditionalTasksRunOnceAfterTheirConditionHoldsAndOnlyTheHeadIsChecked) {
    std::atomic<bool> firstReady{false}, secondReady{true};
    std::atomic<int> firstRuns{0}, secondRuns{0}, firstChecks{0};
    std::atomic<bool> secondOnMain{false};
    // The predicate counts its calls, which lets the test wait until this task has been looked at
    // before it files the second one. Filing both at once would leave their order open.
    ZQDispatch::mainWhenPrepared(ZQBlockObj::blockObj([&] { ++firstRuns; }), [&] {
        ++firstChecks;
        return firstReady.load();
    });
    // Tasks are filed from the global queue; once the first is checked it is surely the head.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return firstChecks > 0; }, 5s));
    ZQDispatch::mainWhenPrepared(ZQBlockObj::blockObj([&] {
                                     ++secondRuns;
                                     secondOnMain = RunLoop::isMainThread();
                                 }),
                                 [&] { return secondReady.load(); });
    // The second is ready but stuck behind the head.
    RunLoop::main().runUntil([] { return false; }, 100ms);
    // The loop ran for the full 100 ms, because its condition is constantly false. The second task
    // did not run although its own predicate is true: only the head of the queue is examined.
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 0);

    firstReady = true;
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return secondRuns > 0; }, 5s));
    // The extra 50 ms give a task that was not removed from the queue the time to run again, which
    // the exact counts below would reveal.
    RunLoop::main().runUntil([] { return false; }, 50ms);
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 1);
    EXPECT_TRUE(secondOnMain);
}

TEST_F(ZQDispatchTest, BackgroundAndIdleConditionalTasks) {
    std::atomic<bool> ready{false};
    std::atomic<int> background{0}, idle{0};
    std::atomic<bool> backgroundOffMain{false};
    ZQDispatch::backgroundWhenPrepared(ZQBlockObj::blockObj([&] {
                                           backgroundOffMain = !RunLoop::isMainThread();
                                           ++background;
                                       }),
                                       [&] { return ready.load(); });
    ZQDispatch::mainWhenIdleWhenPrepared(ZQBlockObj::blockObj([&] { ++idle; }), [&] { return ready.load(); });
    RunLoop::main().runUntil([] { return false; }, 50ms);
    // Neither counter can go below zero, so a sum of zero means that neither task ran before its
    // condition held.
    EXPECT_EQ(background + idle, 0);
    ready = true;
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return background == 1 && idle == 1; }, 5s));
    EXPECT_TRUE(backgroundOffMain);
}

TEST_F(ZQDispatchTest, EveryWaitPostsOneSleepingNotificationOffTheMainThread) {
    const auto notifyQueue = ZQDispatch::getBackgroundNotificationQueue();
    notifyQueue->barrierSync([] {});  // earlier posts are out of the way
    std::atomic<int> heard{0};
    std::atomic<bool> heardOnMain{false};
    auto subscription = plat::NotificationCenter::defaultCenter().addObserver(kZQDispatchNotificationRunloopSleeping,
                                                                              [&](const plat::Notification& n) {
                                                                                  ++heard;
                                                                                  if (RunLoop::isMainThread())
                                                                                      heardOnMain = true;
                                                                                  EXPECT_TRUE(n.userInfo.isAbsent());
                                                                              });
    // The count is copied out because the counter ends with the inner scope, before the posts have
    // been waited for.
    int waits = 0;
    {
        test::WaitCounter counter(1);  // after ZQDispatch's own observer
        for (int i = 0; i < 10; ++i) RunLoop::main().runOnce();
        waits = counter.waits;
    }
    // The queue is concurrent, and the barrier returns only after the posts queued before it have
    // finished. Cancelling the subscription before that could lose notifications still on their
    // way and make the counts differ.
    notifyQueue->barrierSync([] {});
    subscription.cancel();
    EXPECT_EQ(waits, 10);
    EXPECT_EQ(heard, waits);
    EXPECT_FALSE(heardOnMain);
}

TEST_F(ZQDispatchTest, MainBackgroundAndDelays) {
    // With the manual clock a delay passes only through advance(), so the 50 ms of real time
    // waited below do not bring the delayed tasks any closer.
    test::ManualClockScope clock;
    std::atomic<int> order{0};
    std::atomic<int> mainAt{0}, delayedAt{0};
    std::atomic<bool> backgroundOffMain{false};
    plat::DispatchSemaphore backgroundDone;
    ZQDispatch::main(ZQBlockObj::blockObj([&] { mainAt = ++order; }));
    ZQDispatch::main(ZQBlockObj::blockObj([&] { delayedAt = ++order; }), 1.5);
    ZQDispatch::background(ZQBlockObj::blockObj([&] {
        backgroundOffMain = !RunLoop::isMainThread();
        backgroundDone.signal();
    }));
    ZQDispatch::main(ZQBlockObj::blockObj(nullptr));  // nothing to run: not queued
    // The main thread blocks here without running its loop, so the background task must finish
    // without it. The signal comes after the flag is written, which makes the flag valid on the
    // next line.
    EXPECT_TRUE(backgroundDone.wait(5s));
    EXPECT_TRUE(backgroundOffMain);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return mainAt > 0; }, 5s));
    // The main loop does run here, so it is the delay and not an idle loop that holds the task
    // back.
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return delayedAt > 0; }, 50ms));
    clock.advance(1.5);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return delayedAt > 0; }, 5s));

    plat::DispatchSemaphore delayedBackground;
    ZQDispatch::background(ZQBlockObj::blockObj([&] { delayedBackground.signal(); }), 2);
    EXPECT_FALSE(delayedBackground.wait(50ms));
    clock.advance(2);
    EXPECT_TRUE(delayedBackground.wait(5s));
}

TEST(ZQDispatchQueues, KindsAndIdentity) {
    using Kind = plat::DispatchQueue::Kind;
    const struct {
        // Plain function pointers let one loop call each getter several times.
        std::shared_ptr<plat::DispatchQueue> (*get)();
        Kind kind;
    } cases[] = {
        {ZQDispatch::getDBBackgroundQueue, Kind::Serial},
        {ZQDispatch::getAudioPlayerQueue, Kind::Concurrent},
        {ZQDispatch::getNetworkQueue, Kind::Concurrent},
        {ZQDispatch::getPlayWithPlimoQueue, Kind::Serial},
        {ZQDispatch::getBackgroundNotificationQueue, Kind::Concurrent},
        {ZQDispatch::getUploadQueue, Kind::Concurrent},
    };
    std::set<std::string> labels;
    for (const auto& c : cases) {
        const std::string label = c.get()->label();
        // insert reports false for a label already in the set, so two getters that return queues
        // of the same name fail here.
        EXPECT_TRUE(labels.insert(label).second) << label << " names two queues";
        EXPECT_EQ(c.get()->kind(), c.kind) << label;
        // Two calls must give the same queue object; a new queue for each call would lose the
        // ordering between tasks of different callers.
        EXPECT_EQ(c.get(), c.get()) << label;
    }
}
