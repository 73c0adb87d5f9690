/*
 * Exercises the thread helper's ways of running a block: inline or waiting on the main thread, on
 * background queues, after a delay, and through chained calls. Blocks meant for the main thread
 * run only while the test pumps the main run loop, whereas background blocks report through a
 * semaphore. Values shared across threads are atomic, and delays follow a manual clock.
 */
#include "foundation/dispatch/NeeThread.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/runloop/RunLoop.h"

#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using plat::RunLoop;

TEST(NeeThread, SyncSafeForegroundRunsInlineOnMainAndWaitsElsewhere) {
    bool ran = false;
    NeeThread::hdSyncSafeForeground([&] { ran = true; });
    EXPECT_TRUE(ran);  // before returning, without deadlock

    std::atomic<bool> workerDone{false};
    std::atomic<bool> ranOnMain{false};
    // The worker's call waits for the main thread, so the run loop has to be pumped before the
    // join; joining first would leave each thread waiting for the other.
    std::thread worker([&] {
        NeeThread::hdSyncSafeForeground([&] { ranOnMain = RunLoop::isMainThread(); });
        workerDone = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return workerDone.load(); }, 5s));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(NeeThread, QueuesAndMillisecondDelays) {
    test::ManualClockScope clock;
    plat::DispatchSemaphore background;
    std::atomic<bool> backgroundOnItsQueue{false};
    NeeThread::enqueueBackground([&] {
        backgroundOnItsQueue = plat::DispatchQueue::current() == NeeThread::backQueue();
        background.signal();
    });
    // Takes the signal of the first block. The semaphore is reused below, and a leftover signal
    // would make the delayed block seem to have run early.
    EXPECT_TRUE(background.wait(5s));
    EXPECT_TRUE(backgroundOnItsQueue);

    std::atomic<bool> foreground{false};
    NeeThread::enqueueForegroundWithDelay(250, [&] { foreground = true; });
    NeeThread::enqueueBackgroundWithDelay(250, [&] { background.signal(); });
    // Stops 1 ms short of the 250 ms delay; the later step of 0.001 s reaches it exactly. The
    // real-time waits in between only give a wrongly early block the chance to show itself.
    clock.advance(0.249);
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return foreground.load(); }, 50ms));
    EXPECT_FALSE(background.wait(10ms));
    clock.advance(0.001);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return foreground.load(); }, 5s));
    EXPECT_TRUE(background.wait(5s));

    NeeThread::enqueueForegroundGB([&] { background.signal(); });
    EXPECT_TRUE(background.wait(5s));
}

TEST(NeeThread, CustomQueuesAreNewEachTimeAndCallsChain) {
    const auto a = NeeThread::backQueue("custom");
    const auto b = NeeThread::backQueue("custom");
    EXPECT_NE(a, b);
    EXPECT_EQ(a->label(), "custom");
    EXPECT_EQ(a->kind(), plat::DispatchQueue::Kind::Serial);
    EXPECT_EQ(NeeThread::foreQueue(), plat::DispatchQueue::main());

    plat::DispatchSemaphore custom;
    NeeThread::enqueueCustomBackgroundand("custom", [&] { custom.signal(); });
    EXPECT_TRUE(custom.wait(5s));

    std::vector<std::string> order;
    std::atomic<bool> forked{false};
    // Each call with a block hands back the helper, which lets the next one chain. Only the order
    // of the two main blocks is checked, since the forked one may finish at any point.
    NeeThread& self =
        NeeThread::shared().MAIN()([&] { order.push_back("main1"); }).FORK()([&] { forked = true; }).MAIN()([&] {
            order.push_back("main2");
        });
    EXPECT_EQ(&self, &NeeThread::shared());
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return order.size() == 2 && forked; }, 5s));
    EXPECT_EQ(order, (std::vector<std::string>{"main1", "main2"}));
}
