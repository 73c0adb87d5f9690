/*
 * Checks how posted notifications and changed values reach their observers: which observers are
 * called, in what order, on which thread, and until when. A post without a queue calls observers
 * before it returns, so those tests compare results directly, while the queued cases wait on a
 * semaphore or run the main loop first. Subscriptions are held in locals because they are the
 * handles through which observation is ended.
 */
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/notify/Observable.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using plat::Notification;
using plat::NotificationCenter;
using plat::Value;

TEST(NotificationCenter, QueuelessObserversRunSynchronouslyOnThePostingThread) {
    NotificationCenter center;
    std::vector<std::string> calls;
    std::thread::id caller;
    // An empty name matches every notification, so this observer also hears "other". It was added
    // first and is therefore called first for "play".
    auto all = center.addObserver("", [&](const Notification& n) { calls.push_back("all:" + n.name); });
    auto named = center.addObserver("play", [&](const Notification& n) {
        caller = std::this_thread::get_id();
        calls.push_back("play:" + n.userInfo["position"].description());
    });
    center.post("play", {}, Value{{"position", 3}});
    center.post("other");
    EXPECT_EQ(calls, (std::vector<std::string>{"all:play", "play:3", "all:other"}));
    EXPECT_EQ(caller, std::this_thread::get_id());
}

TEST(NotificationCenter, ObjectFilterAndRemoval) {
    NotificationCenter center;
    int fromA = 0, removed = 0;
    auto a = center.addObserver("n", Value("A"), nullptr, [&](const Notification&) { ++fromA; });
    auto gone = center.addObserver("n", [&](const Notification&) { ++removed; });
    center.post("n", Value("A"));
    center.post("n", Value("B"));
    gone.cancel();
    center.post("n", Value("A"));
    // The posts carry A, B, A. The filtered observer counts the first and third; the unfiltered
    // one counts the first two, as it is cancelled before the third.
    EXPECT_EQ(fromA, 2);
    EXPECT_EQ(removed, 2);
}

TEST(NotificationCenter, ObserverCanRemoveItselfWhileBeingCalled) {
    NotificationCenter center;
    int calls = 0, other = 0;
    plat::Subscription self;
    // The callback captures `self` by reference, so it sees the subscription assigned here by the
    // time the first post runs it.
    self = center.addObserver("n", [&](const Notification&) {
        ++calls;
        self.cancel();
    });
    auto second = center.addObserver("n", [&](const Notification&) { ++other; });
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, 1);
    // Removing the first observer in the middle of a post must not make that same post skip the
    // second one.
    EXPECT_EQ(other, 2);
}

TEST(NotificationCenter, ObserverWithAQueueGetsItsBlockThere) {
    NotificationCenter center;
    const auto queue = plat::DispatchQueue::serial("test.observer");
    plat::DispatchSemaphore done;
    std::shared_ptr<plat::DispatchQueue> ranOn;
    auto sub = center.addObserver("n", Value(), queue, [&](const Notification& n) {
        ranOn = plat::DispatchQueue::current();
        EXPECT_EQ(n.userInfo["k"].toString(), "v");
        done.signal();
    });
    center.post("n", {}, Value{{"k", "v"}});
    // The observer stores `ranOn` before it signals, so the variable may be read once this wait
    // succeeds.
    ASSERT_TRUE(done.wait(5s));
    EXPECT_EQ(ranOn, queue);

    bool onMain = false;
    auto mainSub = center.addObserver("m", Value(), plat::DispatchQueue::main(),
                                      [&](const Notification&) { onMain = plat::RunLoop::isMainThread(); });
    // Posting from another thread makes the check meaningful: `onMain` turns true only if the
    // block is carried over to the main thread, where runUntil lets it run.
    std::thread([&] { center.post("m"); }).join();
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return onMain; }, 5s));
}

TEST(Observable, InitialNewAndRemoval) {
    plat::Observable<int> volume(50);
    std::vector<int> seen;
    std::thread::id callbackThread;
    auto sub = volume.observe(plat::Observable<int>::kNew | plat::Observable<int>::kInitial, [&](const int& v) {
        seen.push_back(v);
        callbackThread = std::this_thread::get_id();
    });
    // kInitial delivers the current value inside observe itself, before any set.
    EXPECT_EQ(seen, std::vector<int>{50});
    std::thread::id setter;
    std::thread([&] {
        setter = std::this_thread::get_id();
        volume.set(70);
    }).join();
    // The join orders the setter thread's writes to `seen` and `callbackThread` before these
    // reads.
    EXPECT_EQ(seen, (std::vector<int>{50, 70}));
    EXPECT_EQ(callbackThread, setter);
    sub.cancel();
    volume.set(80);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(volume.get(), 80);

    auto newOnly = volume.observe(plat::Observable<int>::kNew, [&](const int& v) { seen.push_back(v); });
    // Without kInitial, observing alone adds nothing to the two values seen so far.
    EXPECT_EQ(seen.size(), 2u);
    volume.set(90);
    EXPECT_EQ(seen.back(), 90);
}

// A view may follow a value of a controller that goes first: the view's
// subscription then ends without touching the gone value.
TEST(Observable, ASubscriptionMayOutliveIt) {
    // Declared outside the block so that it is still active when `mode` is destroyed.
    plat::Subscription kept;
    int seen = 0;
    {
        plat::Observable<int> mode(1);
        kept = mode.observe(plat::Observable<int>::kNew, [&](const int& v) { seen = v; });
        mode.set(2);
    }
    EXPECT_EQ(seen, 2);
    kept.cancel();
    EXPECT_FALSE(kept.active());
}
