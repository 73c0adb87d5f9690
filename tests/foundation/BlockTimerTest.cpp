/*
 * Pins how block timers work with the main run loop: the modes they fire in, what the block
 * receives and what a timer keeps alive. Advancing the manual clock only makes a timer due; its
 * block runs when the loop is next run in a mode the timer belongs to.
 */
#include "foundation/dispatch/BlockTimer.h"
#include "platform/runloop/RunLoop.h"

#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

using plat::RunLoop;
using plat::RunLoopMode;

TEST(BlockTimer, ZxFiresInDefaultModeOnlyAndZqAlsoWhileTracking) {
    test::ManualClockScope clock;
    int zx = 0, zq = 0;
    auto a = zx_scheduledTimerWithTimeInterval(1.0, true, [&] { ++zx; });
    auto b = zq_scheduledTimerWithTimeInterval(1.0, true, [&] { ++zq; });
    clock.advance(1.0);
    RunLoop::main().runOnce(RunLoopMode::EventTracking);  // a menu is open
    EXPECT_EQ(zx, 0);
    EXPECT_EQ(zq, 1);
    // The zx timer stayed due while it was passed over, so it fires now without another advance;
    // zq has already fired for this second and stays at 1.
    RunLoop::main().runOnce(RunLoopMode::Default);  // the menu closed
    EXPECT_EQ(zx, 1);
    EXPECT_EQ(zq, 1);
    a->invalidate();
    b->invalidate();
}

TEST(BlockTimer, UserInformationVariantPassesBlockAndUserInfo) {
    test::ManualClockScope clock;
    plat::Value received;
    auto timer = zq_scheduledTimerWithTimeInterval(0.5, false, plat::Value{{"song", "a"}},
                                                   [&](const plat::Value& info) { received = info; });
    // The timer's own user information wraps the block and the caller's value, but the block is
    // handed only the inner value.
    EXPECT_TRUE(timer->userInfo()["block"].isObject());
    EXPECT_EQ(timer->userInfo()["userInfo"]["song"].toString(), "a");
    clock.advance(0.5);
    RunLoop::main().runOnce();
    EXPECT_EQ(received, (plat::Value{{"song", "a"}}));
    EXPECT_FALSE(timer->isValid());  // one-shot
}

TEST(BlockTimer, TimerDoesNotKeepItsOwnerAlive) {
    test::ManualClockScope clock;
    struct Owner {
        int ticks = 0;
    };
    auto owner = std::make_shared<Owner>();
    int firingsWithoutOwner = 0;
    // A shared_ptr captured here would keep the owner alive as long as the timer holds its block.
    auto timer =
        zx_scheduledTimerWithTimeInterval(1.0, true, [weak = std::weak_ptr<Owner>(owner), &firingsWithoutOwner] {
            if (const auto alive = weak.lock()) ++alive->ticks;
            else ++firingsWithoutOwner;
        });
    clock.advance(1.0);
    RunLoop::main().runOnce();
    EXPECT_EQ(owner->ticks, 1);
    const std::weak_ptr<Owner> watch = owner;
    owner.reset();
    EXPECT_TRUE(watch.expired());  // the repeating timer held no reference
    clock.advance(1.0);
    RunLoop::main().runOnce();
    EXPECT_EQ(firingsWithoutOwner, 1);
    timer->invalidate();
}
