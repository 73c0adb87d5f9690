/*
 * Steps animations of views and windows by a hand-moved clock and checks the values on the way and
 * at the end. A setter called through plat::animator starts an animation with the duration and
 * timing of the surrounding group, or the defaults outside one. The test's advance then moves the
 * clock and turns the main run loop, where the new values are applied and completions run.
 */
#include "platform/layer/AnimationTimer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

namespace {

using plat::AnimationContext;
using plat::Rect;
using plat::TimingFunction;
using plat::View;

class ViewAnimations : public ::testing::Test {
protected:
    void TearDown() override {
        // Ten seconds outlast every animation started here, so the shared timer must have stopped
        // by then and cannot carry over into the next test.
        advance(10);
        EXPECT_FALSE(plat::AnimationTimer::shared().isRunning());
    }
    void advance(double seconds) {
        // The clock moves before the loop turns, so that the turns already see the new time.
        clock.advance(seconds);
        plat::RunLoop::main().runOnce();
        plat::RunLoop::main().runOnce();
    }

    test::ManualClockScope clock;
    std::shared_ptr<View> view = std::make_shared<View>(Rect{0, 0, 100, 100});
};

TEST_F(ViewAnimations, FrameTakesInterpolatedValuesThenTheTarget) {
    int completions = 0;
    AnimationContext::runAnimationGroup(
        [&](AnimationContext& context) {
            context.setDuration(1);
            context.setTimingFunction(TimingFunction::linear());
            plat::animator(view).setFrame({100, 0, 200, 100});
            plat::animator(view).setAlphaValue(0);
        },
        [&] { ++completions; });
    EXPECT_EQ(view->frame(), (Rect{0, 0, 100, 100}));
    advance(0.5);
    // Halfway in linear time, x goes from 0 to 50 and the width from 100 to 150.
    EXPECT_EQ(view->frame(), (Rect{50, 0, 150, 100}));
    EXPECT_DOUBLE_EQ(view->alphaValue(), 0.5);
    EXPECT_EQ(completions, 0);
    // At 1.1 s the one-second group is over. The values land exactly on their targets, and the
    // completion runs once for the two animations together.
    advance(0.6);
    EXPECT_EQ(view->frame(), (Rect{100, 0, 200, 100}));
    EXPECT_EQ(view->alphaValue(), 0);
    EXPECT_EQ(completions, 1);
}

TEST_F(ViewAnimations, ANewAnimationOfTheSamePropertyStartsFromTheCurrentValue) {
    AnimationContext::runAnimationGroup([&](AnimationContext& context) {
        context.setDuration(1);
        context.setTimingFunction(TimingFunction::linear());
        plat::animator(view).setFrameOrigin({100, 0});
    });
    advance(0.5);
    // The second animation takes over at x 50, not at the first one's target of 100.
    AnimationContext::runAnimationGroup([&](AnimationContext& context) {
        context.setDuration(1);
        context.setTimingFunction(TimingFunction::linear());
        plat::animator(view).setFrameOrigin({0, 0});
    });
    advance(0.5);
    EXPECT_EQ(view->frame().origin.x, 25);  // from 50 back towards 0, halfway
    advance(0.6);
    EXPECT_EQ(view->frame().origin.x, 0);
}

TEST_F(ViewAnimations, HiddenAppliesAtTheStartWhenShowingAndAtTheEndWhenHiding) {
    auto other = std::make_shared<View>();
    view->setHidden(true);
    // No group surrounds these two calls, so they take the default duration. A view being hidden
    // has to stay visible until its time is up.
    plat::animator(view).setHidden(false);
    plat::animator(other).setHidden(true);
    EXPECT_FALSE(view->isHidden());
    EXPECT_FALSE(other->isHidden());
    advance(0.1);
    EXPECT_FALSE(other->isHidden());
    advance(0.2);  // past the default 0.25 s
    EXPECT_TRUE(other->isHidden());
}

TEST_F(ViewAnimations, CompletionOfAnEmptyGroupRunsAtTheNextTurn) {
    int completions = 0;
    AnimationContext::runAnimationGroup([](AnimationContext&) {}, [&] { ++completions; });
    // The completion is not called from inside runAnimationGroup, even with nothing to wait for.
    EXPECT_EQ(completions, 0);
    plat::RunLoop::main().runOnce();
    EXPECT_EQ(completions, 1);
}

TEST_F(ViewAnimations, WindowAlphaFades) {
    auto window = plat::Window::create({0, 0, 10, 10}, plat::kWindowStyleBorderless);
    bool faded = false;
    AnimationContext::runAnimationGroup(
        [&](AnimationContext& context) {
            context.setDuration(0.4);
            context.setTimingFunction(TimingFunction::easeIn());
            plat::animator(window).setAlphaValue(0);
        },
        [&] { faded = true; });
    // 0.2 of 0.4 s is half the time; the alpha falls from 1 by the eased progress at 0.5, not by
    // 0.5 itself.
    advance(0.2);
    EXPECT_NEAR(window->alphaValue(), 1 - TimingFunction::easeIn().progress(0.5), 1e-9);
    EXPECT_FALSE(faded);
    advance(0.25);
    EXPECT_EQ(window->alphaValue(), 0);
    EXPECT_TRUE(faded);
}

}  // namespace
