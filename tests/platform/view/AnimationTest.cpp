/*
 * Exercises layer animation on a hand-driven clock: property changes that start animations by
 * themselves, animations added under a key, and transactions that tune or silence them. A test
 * changes the layer, moves time with advance(), then compares the model value with the presented
 * one. Delegate and completion calls arrive through the main run loop, so the loop must turn
 * before a test looks for them. The cycle, keyframe and group tests skip the clock and apply
 * animations straight to a LayerState at a chosen time.
 */
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/Layer.h"
#include "platform/layer/Transaction.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/View.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

namespace {

using plat::BasicAnimation;
using plat::Layer;
using plat::LayerValue;
using plat::TimingFunction;

// Turns delegate calls into strings such as "start a", so one comparison checks both which calls
// came and in what order. The "name" value set on an animation tells several of them apart under
// one recorder.
struct Recorder : plat::AnimationDelegate {
    std::vector<std::string> events;
    void animationDidStart(plat::Animation& a) override { events.push_back("start " + a.value("name").toString()); }
    void animationDidStop(plat::Animation& a, bool finished) override {
        events.push_back((finished ? "finished " : "removed ") + a.value("name").toString());
    }
};

class Animations : public ::testing::Test {
protected:
    void TearDown() override {
        // Let go of every layer first, so the timer's last tick stops it.
        layer.reset();
        // The timer is shared by the process, so a timer left running would leak into the next
        // test. The tick lets it see that no layer is left, the loop pass drains what is still
        // queued, and the check then holds each test to a stopped timer.
        plat::AnimationTimer::shared().tick();
        plat::RunLoop::main().runOnce();
        EXPECT_FALSE(plat::AnimationTimer::shared().isRunning());
    }

    /// Moves the clock and lets the main loop fire the animation timer and
    /// deliver what it queued.
    void advance(double seconds) {
        clock.advance(seconds);
        plat::RunLoop::main().runOnce();
        plat::RunLoop::main().runOnce();
    }

    // Reads what is on show at the current clock time, not the model value. std::get throws if the
    // value is not held as a double.
    double presentedOpacity() const { return std::get<double>(*layer->presentationValue("opacity")); }

    // Declared before the layer, so it is built first and destroyed last: the layer never outlives
    // the manual clock.
    test::ManualClockScope clock;
    std::shared_ptr<Layer> layer = std::make_shared<Layer>();
};

TEST_F(Animations, PlainLayerAnimatesAChangeForAQuarterSecond) {
    layer->setOpacity(0);
    const auto animation = std::dynamic_pointer_cast<BasicAnimation>(layer->animationForKey("opacity"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 0.25);
    EXPECT_EQ(layer->opacity(), 0);  // the model changes at once
    // No time has passed yet, so the animation is still at its start, the old opacity of 1.
    EXPECT_EQ(presentedOpacity(), 1);
    EXPECT_TRUE(plat::AnimationTimer::shared().isRunning());
    advance(0.125);
    // 0.125 s of 0.25 s is half the duration. Opacity runs from 1 down to 0, so the eased progress
    // is taken away from 1.
    EXPECT_NEAR(presentedOpacity(), 1 - TimingFunction::systemDefault().progress(0.5), 1e-9);
    // Brings the total to 0.325 s, past the end at 0.25 s, so the animation has been removed and
    // the model value shows.
    advance(0.2);
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{});
    EXPECT_EQ(presentedOpacity(), 0);
}

TEST_F(Animations, ViewBackingLayerAndDisabledActionsDoNotAnimate) {
    auto view = std::make_shared<plat::View>(plat::Rect{0, 0, 10, 10});
    view->setWantsLayer(true);
    view->layer()->setOpacity(0.5);
    EXPECT_TRUE(view->layer()->animationKeys().empty());

    // Disabling actions belongs to the open transaction, so it has to come after begin() and
    // before the change.
    plat::Transaction::begin();
    plat::Transaction::setDisableActions(true);
    layer->setOpacity(0.5);
    plat::Transaction::commit();
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_EQ(presentedOpacity(), 0.5);
}

TEST_F(Animations, DelegateDecidesBeforeTheActionsDictionary) {
    struct Delegate : plat::LayerDelegate {
        // Shows the three possible answers: none() ends the search without an animation, run()
        // supplies one, and proceed() passes the question on to the actions dictionary and then to
        // the default.
        plat::ActionAnswer actionForLayer(Layer&, const std::string& key) override {
            if (key == "opacity") return plat::ActionAnswer::none();
            if (key == "cornerRadius") {
                auto slow = std::make_shared<BasicAnimation>();
                slow->setDuration(2);
                return plat::ActionAnswer::run(slow);
            }
            return plat::ActionAnswer::proceed();
        }
    };
    auto delegate = std::make_shared<Delegate>();
    layer->setDelegate(delegate);
    auto fromDictionary = std::make_shared<BasicAnimation>();
    fromDictionary->setDuration(3);
    // "opacity" is listed here although the delegate refuses it, which proves the delegate is
    // asked first. The null entry for "zPosition" means no animation, unlike a missing entry,
    // which falls through to the default.
    layer->setActions({{"opacity", fromDictionary}, {"borderWidth", fromDictionary}, {"zPosition", nullptr}});

    layer->setOpacity(0.5);
    layer->setCornerRadius(4);
    layer->setBorderWidth(1);
    layer->setZPosition(1);
    layer->setBackgroundColor(plat::Color::white());
    EXPECT_EQ(layer->animationForKey("opacity"), nullptr);
    EXPECT_EQ(layer->animationForKey("cornerRadius")->duration(), 2);
    EXPECT_EQ(layer->animationForKey("borderWidth")->duration(), 3);
    EXPECT_EQ(layer->animationForKey("zPosition"), nullptr);
    // Neither the delegate nor the dictionary names this key, so it gets the default quarter
    // second.
    EXPECT_EQ(layer->animationForKey("backgroundColor")->duration(), 0.25);
}

TEST_F(Animations, HalfSecondFillForwardsReadsEachTimingAtTheMidpoint) {
    struct Case {
        const char* name;
        TimingFunction timing;
        double atMidpoint;
    };
    // Independent reference values of the curves at x = 0.5.
    const Case cases[] = {
        {"linear", TimingFunction::linear(), 0.5},
        {"easeIn", TimingFunction::easeIn(), 0.3153568},
        {"easeOut", TimingFunction::easeOut(), 0.6846432},
        {"easeInEaseOut", TimingFunction::easeInEaseOut(), 0.5},
        {"default", TimingFunction::systemDefault(), 0.8024034},
    };
    for (const auto& c : cases) {
        // A fresh layer per case keeps the filled animation of the case before out of the reading.
        auto l = std::make_shared<Layer>();
        BasicAnimation animation("position.x");
        animation.setFromValue(0.0);
        animation.setToValue(100.0);
        animation.setDuration(0.5);
        animation.setTimingFunction(c.timing);
        animation.setFillMode(plat::FillMode::Forwards);
        animation.setRemovedOnCompletion(false);
        // The animation lives on the stack, so a clone is handed over for the layer to share.
        l->addAnimation(animation.clone(), "move");
        advance(0.25);
        // 0.25 s of 0.5 s is x = 0.5 on the curve. Over a distance of 100, easeIn should read
        // about 31.53568; the references have seven decimals, so the tolerance of 1e-4 is well
        // above their rounding.
        EXPECT_NEAR(std::get<double>(*l->presentationValue("position.x")), 100 * c.atMidpoint, 1e-4) << c.name;
        // Now 0.75 s in, past the end. Filling forwards without removal keeps 100 on show and the
        // key in place, while the model's x stays 0.
        advance(0.5);
        EXPECT_EQ(std::get<double>(*l->presentationValue("position.x")), 100) << c.name;
        EXPECT_EQ(l->animationKeys(), std::vector<std::string>{"move"}) << c.name;
        EXPECT_EQ(l->position().x, 0) << c.name;
    }
}

TEST_F(Animations, DelegateHearsStartAndStopFinishedOrRemoved) {
    auto recorder = std::make_shared<Recorder>();
    BasicAnimation animation("opacity");
    animation.setToValue(0.0);
    animation.setDuration(0.5);
    animation.setDelegate(recorder);
    animation.setValue("name", "a");
    layer->addAnimation(animation.clone(), "a");
    animation.setValue("name", "b");
    layer->addAnimation(animation.clone(), "b");
    // Renaming the original after both were added must not reach the stored copies; the events
    // below still say "a" and "b".
    animation.setValue("name", "c");
    EXPECT_TRUE(recorder->events.empty());                                  // delivered by the run loop
    EXPECT_EQ(layer->animationForKey("b")->value("name").toString(), "b");  // a copy was stored

    // "b" is taken away at 0.1 s of its 0.5 s and so reports "removed". "a" runs on to 0.6 s and
    // reports "finished".
    advance(0.1);
    layer->removeAnimation("b");
    advance(0.5);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start a", "start b", "removed b", "finished a"}));
    EXPECT_TRUE(layer->animationKeys().empty());
}

TEST_F(Animations, RepeatAndAutoreverseMapTimeIntoTheCycle) {
    BasicAnimation animation("opacity");
    animation.setFromValue(0.0);
    animation.setToValue(1.0);
    animation.setDuration(1);
    animation.setAutoreverses(true);
    animation.setRepeatCount(2);
    // One second forwards and one back make a cycle of 2 s; two cycles make 4 s.
    EXPECT_EQ(animation.activeDuration(), 4);
    // Times map into the 2 s cycle, with the second half running backwards. 1.5 is half way back,
    // giving 0.5; 2.25 is 0.25 into the second cycle; 3.75 is 1.75 into it, so 1 - 0.75 = 0.25.
    const std::pair<double, double> samples[] = {{0.25, 0.25}, {1.5, 0.5}, {2.25, 0.25}, {3.75, 0.25}};
    for (const auto& [t, expected] : samples) {
        plat::LayerState state;
        animation.apply(state, t);
        EXPECT_NEAR(state.opacity, expected, 1e-9) << t;
    }
    plat::LayerState after;
    animation.apply(after, 4.5);
    EXPECT_EQ(after.opacity, 1);  // no fill: the model shows again
}

TEST_F(Animations, KeyframesAndGroupsApplyTheirParts) {
    plat::KeyframeAnimation keyframes("borderWidth");
    keyframes.setValues({0.0, 10.0, 4.0});
    keyframes.setKeyTimes({0, 0.25, 1});
    keyframes.setDuration(1);
    plat::LayerState state;
    // Each key time pairs with the value at the same index. 0.125 is half way from 0 to 0.25, so 0
    // to 10 gives 5; 0.625 is half way from 0.25 to 1, so 10 to 4 gives 7.
    keyframes.apply(state, 0.125);
    EXPECT_NEAR(state.borderWidth, 5, 1e-9);
    keyframes.apply(state, 0.625);
    EXPECT_NEAR(state.borderWidth, 7, 1e-9);

    auto fade = std::make_shared<BasicAnimation>("opacity");
    fade->setFromValue(1.0);
    fade->setToValue(0.0);
    fade->setDuration(0.5);
    plat::AnimationGroup group;
    group.setAnimations({fade, keyframes.clone()});
    // A group with no duration of its own takes the default 0.25 s, not the length of its longest
    // part.
    EXPECT_EQ(group.duration(), 0.25);
    group.setDuration(1);
    plat::LayerState grouped;
    // The parts get the group's time unscaled: at 0.25 s the 0.5 s fade is half way, and the
    // keyframes stand on their second key, 10.
    group.apply(grouped, 0.25);
    EXPECT_NEAR(grouped.opacity, 0.5, 1e-9);
    EXPECT_NEAR(grouped.borderWidth, 10, 1e-9);
}

TEST_F(Animations, TransactionCompletionWaitsForItsAnimations) {
    int completions = 0;
    plat::Transaction::begin();
    // Replaces the default quarter second for changes made inside this transaction.
    plat::Transaction::setAnimationDuration(1);
    plat::Transaction::setCompletionBlock([&] { ++completions; });
    layer->setOpacity(0);
    plat::Transaction::commit();
    EXPECT_EQ(layer->animationForKey("opacity")->duration(), 1);
    advance(0.5);
    EXPECT_EQ(completions, 0);
    // 1.1 s in total, past the one-second animation, so the block may run now.
    advance(0.6);
    EXPECT_EQ(completions, 1);

    // With nothing to wait for, the block is still not called from inside commit(); it runs on the
    // next loop pass.
    plat::Transaction::begin();
    plat::Transaction::setCompletionBlock([&] { ++completions; });
    plat::Transaction::commit();
    EXPECT_EQ(completions, 1);
    plat::RunLoop::main().runOnce();
    EXPECT_EQ(completions, 2);
}

TEST_F(Animations, TimerStopsWhenNothingAnimates) {
    layer->setOpacity(0.5);
    EXPECT_TRUE(plat::AnimationTimer::shared().isRunning());
    // 0.3 s outlasts the 0.25 s default. The layer is still alive here, so the timer stops because
    // its animation ended, not because the layer went away.
    advance(0.3);
    EXPECT_FALSE(plat::AnimationTimer::shared().isRunning());
}

}  // namespace
