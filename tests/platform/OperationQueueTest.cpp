#include "platform/dispatch/OperationQueue.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using plat::OperationQueue;

TEST(OperationQueue, RunsSeveralBlocksAtOnce) {
    constexpr int kBlocks = 3;
    OperationQueue queue;
    std::atomic<int> arrived{0};
    std::promise<bool> met[kBlocks];
    for (int i = 0; i < kBlocks; ++i) {
        queue.addOperationWithBlock([&, i](const OperationQueue::Operation&) {
            ++arrived;
            // Each block waits for all of them: only blocks that run side by
            // side can all get past this.
            met[i].set_value(test::waitUntil([&] { return arrived == kBlocks; }));
        });
    }
    for (auto& m : met) EXPECT_TRUE(m.get_future().get());
}

TEST(OperationQueue, CancelReachesRunningBlocksButNotLaterOnes) {
    OperationQueue queue;
    std::promise<void> started;
    std::promise<bool> sawCancel;
    queue.addOperationWithBlock([&](const OperationQueue::Operation& operation) {
        const bool before = operation.isCancelled();
        started.set_value();
        sawCancel.set_value(!before && test::waitUntil([&] { return operation.isCancelled(); }));
    });
    started.get_future().wait();
    queue.cancelAllOperations();
    EXPECT_TRUE(sawCancel.get_future().get());

    std::promise<bool> laterCancelled;
    queue.addOperationWithBlock(
        [&](const OperationQueue::Operation& operation) { laterCancelled.set_value(operation.isCancelled()); });
    EXPECT_FALSE(laterCancelled.get_future().get());
}

TEST(OperationQueue, DestructionWaitsForRunningBlocks) {
    std::atomic<bool> finished{false};
    std::promise<void> started;
    {
        OperationQueue queue;
        queue.addOperationWithBlock([&](const OperationQueue::Operation&) {
            started.set_value();
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
        started.get_future().wait();
    }
    EXPECT_TRUE(finished);
}

TEST(OperationQueue, BlocksThatHaveNotStartedWhenTheQueueGoesNeverRun) {
    // Many blocks against an immediate destruction: whatever had not started
    // by then must not start later, when its queue is gone.
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    std::atomic<bool> ranAfterDestruction{false};
    std::atomic<bool> destroyed{false};
    // Each block holds a share of it; a worker lets go of a block once it
    // ran or dropped it.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> anyHeld = held;
    {
        OperationQueue queue;
        for (int i = 0; i < 200; ++i) {
            queue.addOperationWithBlock([&, held](const OperationQueue::Operation&) {
                ++running;
                ++started;
                if (destroyed) ranAfterDestruction = true;
                --running;
            });
        }
        held.reset();
    }
    destroyed = true;
    EXPECT_EQ(running, 0);
    const int seen = started;
    EXPECT_TRUE(test::waitUntil([&] { return anyHeld.expired(); })) << "a block was never let go";
    EXPECT_EQ(started, seen);
    EXPECT_FALSE(ranAfterDestruction);
}
