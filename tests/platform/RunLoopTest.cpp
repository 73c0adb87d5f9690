/*
 * Drives a run loop through its public calls: work queued from other threads, observers, timers,
 * modes, waking and stopping. Most tests share the one loop that RunLoop::main() returns, so a
 * repeating observer or timer has to be removed or invalidated before its test ends, or the next
 * test would meet it. Tests that depend on exact times hold a ManualClockScope and step the clock
 * by hand, then call runOnce to let the loop notice.
 */
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"

#include "support/ManualClockScope.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using plat::RunLoop;
using plat::RunLoopMode;
using plat::RunLoopObserver;
using plat::RunLoopTimer;

namespace {

// Hands the observer back because removeObserver needs the same pointer later. A caller may drop
// the result, as the one-shot case does: the loop keeps the observer alive by itself.
std::shared_ptr<RunLoopObserver> addObserver(RunLoop& loop, std::uint32_t activities, bool repeats, int order,
                                             RunLoopObserver::Callback callback,
                                             RunLoopMode mode = RunLoopMode::Default) {
    auto observer = std::make_shared<RunLoopObserver>(activities, repeats, order, std::move(callback));
    loop.addObserver(observer, mode);
    return observer;
}

}  // namespace

TEST(RunLoop, MainQueueTaskFromWorkerRunsOnMainThreadAtNextPass) {
    auto& loop = RunLoop::main();
    ASSERT_TRUE(RunLoop::isMainThread());
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        EXPECT_FALSE(RunLoop::isMainThread());
        plat::DispatchQueue::main()->async([&] { ranOnMain = RunLoop::isMainThread(); });
    });
    // After the join the task is certainly queued, so the flag still being false shows that it
    // waits for a pass of the loop.
    worker.join();
    EXPECT_FALSE(ranOnMain);
    loop.runOnce();
    EXPECT_TRUE(ranOnMain);
}

TEST(RunLoop, ObserversRunInOrderAndSeeEveryActivityOfAPass) {
    auto& loop = RunLoop::main();
    std::vector<std::string> seen;
    // Added in the reverse of their order values, so the outcome shows sorting by order, lowest
    // first, and not by time of adding.
    auto late = addObserver(loop, plat::kRunLoopBeforeWaiting, true, 5, [&](auto&, auto) { seen.push_back("late"); });
    auto early = addObserver(loop, plat::kRunLoopAllActivities, true, -1,
                             [&](auto&, plat::RunLoopActivity a) { seen.push_back("early:" + std::to_string(a)); });
    loop.runOnce();
    loop.removeObserver(late, RunLoopMode::Default);
    loop.removeObserver(early, RunLoopMode::Default);
    // Activities are single bits. `late` hears only the one before waiting, which is 32, and with
    // order 5 against -1 it comes directly after "early:32".
    EXPECT_EQ(seen,
              (std::vector<std::string>{"early:1", "early:2", "early:4", "early:32", "late", "early:64", "early:128"}));
}

TEST(RunLoop, ObserversCanBeRemovedAndAddedFromInsideACallback) {
    auto& loop = RunLoop::main();
    int selfRemoving = 0, addedLater = 0;
    std::shared_ptr<RunLoopObserver> added;
    std::shared_ptr<RunLoopObserver> first;
    // The callback reads `first` by reference; that works because it is called only during a pass,
    // when the assignment is long done.
    first = addObserver(loop, plat::kRunLoopBeforeWaiting, true, 0, [&](RunLoopObserver&, auto) {
        ++selfRemoving;
        loop.removeObserver(first, RunLoopMode::Default);
        added = addObserver(loop, plat::kRunLoopBeforeWaiting, true, 0, [&](auto&, auto) { ++addedLater; });
    });
    loop.runOnce();
    loop.runOnce();
    loop.runOnce();
    loop.removeObserver(added, RunLoopMode::Default);
    // Pass 1 calls the first observer, which swaps itself for the new one; passes 2 and 3 call the
    // new one, hence 1 and 2. An observer added during a notification does not hear that same
    // notification.
    EXPECT_EQ(selfRemoving, 1);
    EXPECT_EQ(addedLater, 2);

    int oneShot = 0;
    // Not repeating, so it is gone after its first call and needs no removal here.
    addObserver(loop, plat::kRunLoopBeforeWaiting, false, 0, [&](auto&, auto) { ++oneShot; });
    loop.runOnce();
    loop.runOnce();
    EXPECT_EQ(oneShot, 1);
}

TEST(RunLoop, BeforeWaitingFiresOncePerWait) {
    auto& loop = RunLoop::main();
    int waits = 0, afterWaits = 0;
    auto before = addObserver(loop, plat::kRunLoopBeforeWaiting, true, 0, [&](auto&, auto) { ++waits; });
    auto after = addObserver(loop, plat::kRunLoopAfterWaiting, true, 0, [&](auto&, auto) { ++afterWaits; });
    // Each run of runUntil ends on a whole pass, so the counts are compared
    // between passes.
    EXPECT_TRUE(loop.runUntil([&] { return waits >= 2; }, test::scaled(5s)));
    loop.removeObserver(before, RunLoopMode::Default);
    loop.removeObserver(after, RunLoopMode::Default);
    // The condition asks for at least two waits, so the exact number stays open and only the
    // pairing is checked.
    EXPECT_EQ(waits, afterWaits);
}

TEST(RunLoop, BusyPassesDoNotTellBeforeWaitingObservers) {
    auto& loop = RunLoop::main();
    int waits = 0, blocks = 0;
    auto before = addObserver(loop, plat::kRunLoopBeforeWaiting, true, 0, [&](auto&, auto) { ++waits; });
    // Each block queues the next, so no pass of the run finds the loop idle.
    std::function<void()> next = [&] {
        // Blocks 1 to 4 queue their successor and block 5 stops the loop, so the run ends with
        // Stopped and not by its time limit.
        if (++blocks == 5) loop.stop();
        else loop.perform(next);
    };
    loop.perform(next);
    // Due at once and not repeating: finding it invalid after the run shows that timers get their
    // turn even while blocks keep every pass busy.
    const auto firedTimer = RunLoopTimer::scheduled(0ms, false, [](auto&) {});
    EXPECT_EQ(loop.runInMode(RunLoopMode::Default, 5s, false), RunLoop::RunResult::Stopped);
    EXPECT_EQ(blocks, 5);
    EXPECT_FALSE(firedTimer->isValid());
    EXPECT_EQ(waits, 0);

    // An idle pass still tells them, once per wait.
    loop.runInMode(RunLoopMode::Default, 0ms, false);
    loop.removeObserver(before, RunLoopMode::Default);
    EXPECT_EQ(waits, 1);
}

TEST(RunLoop, ARepeatingTimerWithoutIntervalFiresEveryTenthOfAMillisecond) {
    test::ManualClockScope clock;
    auto& loop = RunLoop::main();
    for (const auto interval :
         {plat::Clock::Duration::zero(), -std::chrono::duration_cast<plat::Clock::Duration>(1s)}) {
        int firings = 0;
        const auto timer = RunLoopTimer::scheduled(interval, true, [&](auto&) { ++firings; });
        // Zero and negative intervals are both raised to 100 us.
        EXPECT_EQ(timer->interval(), 100us);
        // One millisecond covers ten intervals, yet the first pass fires once and the second, with
        // the clock standing still, not at all.
        clock.advance(0.001);
        loop.runOnce();
        loop.runOnce();
        EXPECT_EQ(firings, 1);  // the missed firings are skipped, not run in a burst
        // The callback holds `firings` by reference, so the timer has to be dead before this
        // iteration ends.
        timer->invalidate();
    }
}

TEST(RunLoop, TimersFireOnlyInTheirModes) {
    test::ManualClockScope clock;
    auto& loop = RunLoop::main();
    int defaultOnly = 0, both = 0;
    auto a = RunLoopTimer::create(plat::fromSeconds(1), true, [&](auto&) { ++defaultOnly; });
    auto b = RunLoopTimer::create(plat::fromSeconds(1), true, [&](auto&) { ++both; });
    loop.addTimer(a, RunLoopMode::Default);
    loop.addTimer(b, RunLoopMode::Default);
    loop.addTimer(b, RunLoopMode::EventTracking);

    clock.advance(1);
    // Both timers are due at 1 s, but only `b` belongs to this mode; `a` stays due.
    loop.runOnce(RunLoopMode::EventTracking);
    EXPECT_EQ(defaultOnly, 0);
    EXPECT_EQ(both, 1);

    loop.runOnce(RunLoopMode::Default);
    EXPECT_EQ(defaultOnly, 1);  // held back until its mode ran
    // The firing time of `b` is shared by its two modes, so having fired in one it is not due
    // again in the other.
    EXPECT_EQ(both, 1);

    // Missed firings are skipped, not bunched.
    clock.advance(3.5);
    // The clock stands 4.5 s after the start, past the firings due at 2, 3 and 4 s, and the pass
    // makes a single call.
    loop.runOnce();
    EXPECT_EQ(defaultOnly, 2);
    a->invalidate();
    b->invalidate();
    clock.advance(1);
    loop.runOnce();
    EXPECT_EQ(defaultOnly, 2);
}

TEST(RunLoop, ManualClockFiresAOneShotTimerOnceWithoutSleeping) {
    test::ManualClockScope clock;
    auto& loop = RunLoop::main();
    int fired = 0;
    auto timer = RunLoopTimer::scheduled(plat::fromSeconds(3.0), false, [&](auto&) { ++fired; });
    // One millisecond short of the 3 s; the next step just reaches the firing time, which is
    // enough.
    clock.advance(2.999);
    loop.runOnce();
    EXPECT_EQ(fired, 0);
    clock.advance(0.001);
    loop.runOnce();
    loop.runOnce();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST(RunLoop, AnAdvanceFromAnotherThreadWakesASleepingLoop) {
    test::ManualClockScope clock;
    auto& loop = RunLoop::main();
    // A plain bool will do, since the timer fires on the thread that runs the loop, which is this
    // one.
    bool fired = false;
    auto timer = RunLoopTimer::scheduled(plat::fromSeconds(10), false, [&](auto&) { fired = true; });
    std::thread advancer([&] {
        std::this_thread::sleep_for(20ms);
        clock.advance(10);
    });
    // The main thread may be asleep in the loop when the clock jumps, so the jump itself has to
    // wake it.
    const auto result = loop.runInMode(RunLoopMode::Default, test::scaled(5s), true);
    advancer.join();
    EXPECT_EQ(result, RunLoop::RunResult::HandledSource);
    EXPECT_TRUE(fired);
}

TEST(RunLoop, StopEndsARunFromAnotherThread) {
    auto& loop = RunLoop::main();
    std::thread stopper([&] {
        // The delay lets the main thread enter its run first, so that stop() normally finds the
        // loop waiting.
        std::this_thread::sleep_for(20ms);
        loop.stop();
    });
    EXPECT_EQ(loop.runInMode(RunLoopMode::Default, test::scaled(10s), false), RunLoop::RunResult::Stopped);
    stopper.join();
}

TEST(RunLoop, EachThreadHasItsOwnLoop) {
    // Only the address is compared after the join; the pointer is not followed.
    RunLoop* workerLoop = nullptr;
    int fired = 0;
    std::thread worker([&] {
        workerLoop = &RunLoop::current();
        // A scheduled timer joins the loop of the calling thread, which is why running the
        // worker's own loop fires it.
        auto timer = RunLoopTimer::scheduled(1ms, false, [&](auto&) { ++fired; });
        EXPECT_TRUE(RunLoop::current().runUntil([&] { return fired == 1; }, test::scaled(5s)));
    });
    worker.join();
    EXPECT_NE(workerLoop, &RunLoop::main());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(&RunLoop::current(), &RunLoop::main());
}

// The result is the condition's own answer: false once the 20 ms are over, true when it holds.
TEST(RunLoop, RunUntilGivesUpAfterItsTimeout) {
    EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 20ms));
    EXPECT_TRUE(RunLoop::main().runUntil([] { return true; }, 20ms));
}
