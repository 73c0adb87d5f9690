/*
 * Checks the slider from its stored values to the frames of its four layers, and from the pointer
 * back to the value. The played width comes from the value, the range and the bar's width, and the
 * knob's place comes from the played width and the bar's height. Pointer events go through a real
 * window, except where the slider has no width to be hit. The clock is moved by hand, so the
 * animation that shows or hides the knob ends when a test says so.
 */
#include "views/mini/Slider.h"

#include "platform/graphics/Image.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/view/WindowFixture.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using plat::EventInjector;
using plat::Rect;

/// Whether `path` is the circle inscribed in the square `square`: in at the
/// centre and just inside each side's middle, out just beyond them and in
/// the square's corners.
bool isCircleIn(const plat::Path& path, const Rect& square) {
    const double r = square.width() / 2;
    const plat::Point c{square.origin.x + r, square.origin.y + r};
    // A quarter of a point of slack on either side of the edge. The corner points lie 0.8 r off on
    // both axes, about 1.13 r from the centre, so they are outside the circle but inside the
    // square; a square path would fail on them.
    const double in = r - 0.25, out = r + 0.25, corner = r * 0.8;
    return path.contains(c) && path.contains({c.x - in, c.y}) && path.contains({c.x + in, c.y}) &&
           path.contains({c.x, c.y - in}) && path.contains({c.x, c.y + in}) && !path.contains({c.x - out, c.y}) &&
           !path.contains({c.x + out, c.y}) && !path.contains({c.x, c.y + out}) &&
           !path.contains({c.x + corner, c.y + corner}) && !path.contains({c.x - corner, c.y - corner});
}

// Sets no window, so it serves handlers that are called directly with a location already in window
// coordinates.
plat::Event mouse(plat::EventType type, const plat::Point& locationInWindow) {
    plat::Event event;
    event.type = type;
    event.locationInWindow = locationInWindow;
    return event;
}

/// A slider alone in a key window of the active application, so that its
/// tracking area hears the pointer; points are given in its own coordinates.
class SliderTest : public test::WindowTest {
protected:
    // Ten seconds are ample for a knob animation to end before its window goes.
    void TearDown() override {
        clock.advance(10);
        plat::RunLoop::main().runOnce();
        WindowTest::TearDown();
    }

    // Opens a new window for each call and keeps it in the fixture, so a test that calls this in a
    // loop closes the window at the end of each round. The window is key and the application
    // active before the slider is added.
    std::shared_ptr<Slider> place(const Rect& frame) {
        window = shown({{100, 100}, {300, 60}});
        window->makeKeyAndOrderFront();
        plat::Application::shared().becomeActive();
        auto slider = Slider::create(frame);
        window->contentView()->addSubview(slider);
        return slider;
    }

    // The default y of 5 is the middle of a bar 10 high, the height used in the mouse tests.
    plat::Point screen(const Slider& slider, double x, double y = 5) const {
        return window->convertPointToScreen(slider.convertPointToView({x, y}, nullptr));
    }

    test::ManualClockScope clock;
    std::shared_ptr<plat::Window> window;
};

// One row of the table: the settings in the order they are applied, then the expected width of the
// played part and the expected left edge of the knob.
struct GeometryCase {
    const char* name;
    double width;
    unsigned lineHeight;
    double max, min;
    bool showInside, ballInside;
    double current;
    double played;  // width of the played part
    double ballX;
};

// H is 10 throughout: the knob is 10 wide.
const std::vector<GeometryCase> kGeometry{
    {"quarter", 100, 4, 200, 0, false, false, 50, 25, 20},
    {"quarter, ball inside", 100, 4, 200, 0, false, true, 50, 25, 25},
    {"full, ball inside stops at W - H", 100, 4, 200, 0, false, true, 200, 100, 90},
    {"fraction truncated", 100, 4, 3, 0, false, false, 1, 100.0 / 3, 28},
    {"inside, at zero", 100, 4, 100, 0, true, false, 0, 0, 0},
    {"inside, halfway: bar ends under the knob's centre", 100, 4, 100, 0, true, false, 50, 50, 45},
    {"inside, at max: full width, knob flush right", 100, 4, 100, 0, true, false, 100, 100, 90},
    {"span truncated to 0 counts as 1", 100, 4, 0.3, 0, false, false, 0.25, 25, 20},
    {"above max: no wider than the track", 100, 4, 100, 0, false, false, 150, 100, 95},
    {"below min: no narrower than nothing", 100, 4, 100, 0, false, false, -20, 0, -5},
    {"zero width", 0, 4, 100, 0, false, false, 50, 0, -5},
};

// The played width is W × (value - min) ÷ (max - min), kept between 0 and W. The plain knob is
// centred on its end and cut to a whole point: 33.3 - 5 gives 28. With the ball inside, the knob
// starts at that end but stops at W - H. With show inside, the knob travels W - H, so halfway it
// stands at 45 and the bar reaches its centre at 50.
TEST_F(SliderTest, PartsAndKnobFollowTheValueTable) {
    for (const auto& c : kGeometry) {
        SCOPED_TRACE(c.name);
        const auto slider = place({20, 20, c.width, 10});
        slider->setLineHeight(c.lineHeight);
        slider->setMax(c.max);
        slider->setMin(c.min);
        slider->setShowInside(c.showInside);
        slider->setBallInside(c.ballInside);
        slider->setFrame(slider->frame());  // the switches only store
        // The cached part gets the same value as the played part, so both have to come out equally
        // wide.
        slider->setCacheCurrent(c.current);
        slider->setCurrent(c.current);

        // The track is centred in the height: (10 - 4) ÷ 2 = 3.
        EXPECT_EQ(slider->backLayer()->frame(), (Rect{0, 3, c.width, 4}));
        EXPECT_DOUBLE_EQ(slider->forLayer()->frame().width(), c.played);
        EXPECT_EQ(slider->forLayer()->frame().origin.y, 3);
        EXPECT_EQ(slider->forLayer()->frame().height(), 4);
        EXPECT_DOUBLE_EQ(slider->cacheLayer()->frame().width(), c.played);
        EXPECT_EQ(slider->ballLayer()->frame(), (Rect{c.ballX, 0, 10, 10}));
        window->close();
    }
}

TEST_F(SliderTest, StartsWithItsRangeLayersAndTrackingArea) {
    const auto slider = place({0, 0, 100, 10});
    EXPECT_EQ(slider->max(), 100);
    EXPECT_EQ(slider->min(), 0);
    EXPECT_EQ(slider->current(), 0);
    EXPECT_EQ(slider->layer()->backgroundColor(), plat::Color::clear());
    // Back to front: the track, the cached part, the played part and the knob on top. The order of
    // the layers decides what covers what.
    const std::vector<std::shared_ptr<plat::Layer>> stack{slider->backLayer(), slider->cacheLayer(), slider->forLayer(),
                                                          slider->ballLayer()};
    EXPECT_EQ(slider->layer()->sublayers(), stack);
    for (const auto& layer : stack) EXPECT_EQ(layer->delegate().get(), static_cast<plat::LayerDelegate*>(slider.get()));
    EXPECT_FALSE(slider->ballLayer()->isHidden()) << "shown before the first recomputation";
    ASSERT_EQ(slider->trackingAreas().size(), 1u);
    EXPECT_EQ(slider->trackingArea()->rect(), (Rect{0, 0, 100, 10}));
    EXPECT_TRUE(slider->trackingArea()->options() & plat::kTrackingMouseEnteredAndExited);

    slider->setFrame({0, 0, 200, 16});
    ASSERT_EQ(slider->trackingAreas().size(), 1u) << "replaced, not added";
    EXPECT_EQ(slider->trackingArea()->rect(), (Rect{0, 0, 200, 16}));
    // The knob is as large as the bar is high, and at value 0 its centre is on the bar's start, so
    // it begins at 0 - 16 ÷ 2 = -8.
    EXPECT_EQ(slider->ballLayer()->frame(), (Rect{-8, 0, 16, 16}));
}

TEST_F(SliderTest, OddThicknessAndHeightsRoundTheTrack) {
    // The track's y is (height - thickness) ÷ 2 with halves rounded up: 3.5 gives 4, 2.5 gives 3
    // and 9.5 gives 10. A track thicker than the bar stands out on both sides, so 2 and 6 give -2.
    struct Case {
        double height;
        unsigned lineHeight;
        double y;
    } cases[]{{10, 3, 4}, {9, 4, 3}, {20, 1, 10}, {2, 6, -2}};
    for (const auto& c : cases) {
        const auto slider = place({0, 0, 50, c.height});
        slider->setLineHeight(c.lineHeight);
        EXPECT_EQ(slider->backLayer()->frame(), (Rect{0, c.y, 50, double(c.lineHeight)})) << c.height;
        window->close();
    }
}

TEST_F(SliderTest, KnobLookIsACircleOrThePicture) {
    const auto slider = place({0, 0, 100, 12});
    slider->setBallColor(plat::Color::white());
    // The circle is drawn one point inside the knob's square, which leaves 10 of the 12.
    EXPECT_TRUE(isCircleIn(slider->ballLayer()->path(), {1, 1, 10, 10}));
    EXPECT_EQ(slider->ballLayer()->fillColor(), plat::Color::white());
    EXPECT_EQ(slider->ballLayer()->strokeColor(), plat::Color::clear());

    // A frame change moves the knob but leaves its circle as it was built.
    slider->setFrame({0, 0, 100, 20});
    EXPECT_TRUE(isCircleIn(slider->ballLayer()->path(), {1, 1, 10, 10}));

    const auto picture = std::make_shared<plat::Image>(plat::Size{6, 8}, 1.0);
    slider->setSlideBallImage(picture);
    EXPECT_EQ(slider->ballLayer()->contents(), picture);
    slider->setCurrent(50);  // played 50 wide; x = 50 - 20 ÷ 2
    // A picture keeps its own size and is centred in the height: (20 - 8) ÷ 2 = 6. Its x is still
    // worked out from the bar's height and not from the picture's width.
    EXPECT_EQ(slider->ballLayer()->frame(), (Rect{40, 6, 6, 8}));

    slider->setSlideBallImage(nullptr);
    EXPECT_EQ(slider->ballLayer()->contents(), nullptr);
    // Taking the picture away builds the circle anew, this time for the height of 20 that the
    // earlier frame change had left it without.
    EXPECT_TRUE(isCircleIn(slider->ballLayer()->path(), {1, 1, 18, 18}));
}

TEST_F(SliderTest, PressDragAndReleaseSetTheValueAndCallBack) {
    const auto slider = place({20, 20, 100, 10});
    slider->setMax(200);
    std::vector<std::string> calls;
    // Both actions record the value at the moment of the call, which shows that the slider stores
    // the new value before it calls back.
    slider->setDragAction([&](Slider& s) { calls.push_back("drag " + std::to_string(int(s.current()))); });
    slider->setChangeAction([&](Slider& s) { calls.push_back("change " + std::to_string(int(s.current()))); });

    // The pointer's x is cut to a whole point before it is turned into a value: 40.9 counts as 40
    // and gives 80, and 99.5 counts as 99 and gives 198.
    struct PressCase {
        double x;
        double current;
    } presses[]{{40, 80}, {40.9, 80}, {0, 0}, {99.5, 198}};
    for (const auto& p : presses) {
        EventInjector::mouseDown(screen(*slider, p.x));
        EXPECT_EQ(slider->current(), p.current) << p.x;
        EXPECT_TRUE(calls.empty()) << "no callback on press";
        EXPECT_TRUE(slider->isMouseDown());
        EventInjector::mouseUp(screen(*slider, p.x));
        EXPECT_FALSE(slider->isMouseDown());
        // A press and release without a drag gives one change and no drag report.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls.back(), "change " + std::to_string(int(p.current)));
        calls.clear();
    }

    // The pointer leaves the bar only while held: left of it counts as 0,
    // right of it as the whole width.
    struct DragCase {
        double x;
        double current;
    } drags[]{{-5, 0}, {130, 200}, {100, 200}};
    for (const auto& d : drags) {
        // Pressing in the middle sets 100 first, so each expected value has to come from the drag.
        EventInjector::mouseDown(screen(*slider, 50));
        EventInjector::mouseDragged(screen(*slider, d.x));
        EXPECT_EQ(slider->current(), d.current) << d.x;
        EventInjector::mouseUp(screen(*slider, d.x));
    }
    calls.clear();

    EventInjector::mouseDown(screen(*slider, 10));
    // Ignored while the button is down; otherwise the knob would jump away from the pointer. The
    // value stays at 20, from the press at 10.
    slider->setCurrent(150);  // the owner's report during a press
    EXPECT_EQ(slider->current(), 20);
    EventInjector::mouseDragged(screen(*slider, 30));
    EventInjector::mouseDragged(screen(*slider, 60, 40));  // off the bar vertically still counts
    EXPECT_DOUBLE_EQ(slider->forLayer()->frame().width(), 60);
    EventInjector::mouseUp(screen(*slider, 60, 40));
    // One report for each drag, then a single change with the final value. The press at 10 and the
    // refused 150 leave no trace.
    EXPECT_EQ(calls, (std::vector<std::string>{"drag 60", "drag 120", "change 120"}));

    slider->setCurrent(150);  // reports resume after the release
    EXPECT_EQ(slider->current(), 150);
}

TEST_F(SliderTest, DisabledOrZeroWidthSlidersIgnoreTheMouse) {
    // No pointer lands on a slider without width: its events come straight.
    for (const double width : {100.0, 0.0}) {
        const auto slider = place({20, 20, width, 10});
        // The knob is switched on, so that finding it hidden below is the work of disabling.
        slider->setShowBall(true);
        int callbacks = 0;
        slider->setDragAction([&](Slider&) { ++callbacks; });
        slider->setChangeAction([&](Slider&) { ++callbacks; });
        if (width > 0) {
            slider->setEnabled(false);
            EXPECT_TRUE(slider->ballLayer()->isHidden());
        }
        // The handlers read window coordinates, so a point on the slider is converted first.
        const auto at = [&](double x) { return slider->convertPointToView({x, 5}, nullptr); };
        slider->mouseDown(mouse(plat::EventType::LeftMouseDown, at(10)));
        slider->mouseDragged(mouse(plat::EventType::LeftMouseDragged, at(50)));
        slider->mouseUp(mouse(plat::EventType::LeftMouseUp, at(50)));
        EXPECT_EQ(slider->current(), 0) << width;
        EXPECT_FALSE(slider->isMouseDown());
        EXPECT_EQ(callbacks, 0);
        // With no width, turning a position into a fraction would divide by zero, and the result
        // must not reach a layer's frame.
        EXPECT_TRUE(std::isfinite(slider->forLayer()->frame().width()));
        window->close();
    }
}

TEST_F(SliderTest, DisablingDuringAPressLetsReportsThroughAgain) {
    const auto slider = place({20, 20, 100, 10});
    EventInjector::mouseDown(screen(*slider, 30));
    // The release that follows reaches a disabled slider, which ignores the mouse. The hold
    // therefore has to end with the disabling, or the 70 below would be refused as a report during
    // a press.
    slider->setEnabled(false);
    EventInjector::mouseUp(screen(*slider, 30));
    slider->setCurrent(70);
    EXPECT_EQ(slider->current(), 70);
}

TEST_F(SliderTest, KnobShowsOnlyWhileEnteredOrHeldWithShowWhenEnter) {
    const auto slider = place({20, 20, 100, 10});
    slider->setShowBall(true);
    slider->setShowWhenEnter(true);
    // The pointer has not entered the bar yet, so the knob is hidden although it is switched on.
    EXPECT_TRUE(slider->ballLayer()->isHidden());

    EventInjector::mouseMoved(screen(*slider, 50));
    EXPECT_TRUE(slider->isMouseEnter());
    EXPECT_FALSE(slider->ballLayer()->isHidden());

    EventInjector::mouseDown(screen(*slider, 50));
    // The pointer leaves while held (the headless kit tracks areas on moves).
    EventInjector::mouseMoved(screen(*slider, 50, 45));
    EXPECT_FALSE(slider->isMouseEnter());
    EXPECT_FALSE(slider->ballLayer()->isHidden()) << "held";
    EventInjector::mouseUp(screen(*slider, 50, 45));
    EXPECT_TRUE(slider->ballLayer()->isHidden()) << "released outside";

    // The pointer goes back onto the bar, so that the knob would be showing but for the switch.
    EventInjector::mouseMoved(screen(*slider, 50));
    slider->setShowBall(false);
    EXPECT_TRUE(slider->ballLayer()->isHidden()) << "the switch wins over the pointer";
    slider->setShowBall(true);
    // With this off, the pointer leaving the bar must no longer hide the knob.
    slider->setShowWhenEnter(false);
    EventInjector::mouseMoved(screen(*slider, 50, 45));
    EXPECT_FALSE(slider->ballLayer()->isHidden()) << "without showWhenEnter, always";
}

TEST_F(SliderTest, OnlyTheKnobsShowingAndHidingAnimates) {
    const auto slider = place({20, 20, 100, 10});
    const auto ball = slider->ballLayer();

    // Asks the slider as the layers' delegate. The answer NoAction is what keeps a layer change
    // from animating by itself.
    const auto action = [&](plat::Layer& layer, const std::string& key) { return slider->actionForLayer(layer, key); };
    EXPECT_EQ(action(*ball, "position").kind, plat::ActionAnswer::Kind::NoAction);
    EXPECT_EQ(action(*slider->forLayer(), "hidden").kind, plat::ActionAnswer::Kind::NoAction);
    EXPECT_EQ(action(*slider->backLayer(), "bounds").kind, plat::ActionAnswer::Kind::NoAction);

    slider->setShowBall(false);  // hides
    // The animation is filed under "hidden" but works on the scale, so the knob shrinks from 1 to
    // 0 instead of vanishing at once.
    auto scale = std::dynamic_pointer_cast<plat::BasicAnimation>(ball->animationForKey("hidden"));
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->keyPath(), "transform.scale");
    EXPECT_EQ(scale->fromValue(), plat::LayerValue(1.0));
    EXPECT_EQ(scale->toValue(), plat::LayerValue(0.0));
    // Lets the hiding end, so that the animation found next under the same key is the one for
    // showing.
    clock.advance(1);
    plat::RunLoop::main().runOnce();

    slider->setShowBall(true);  // shows
    scale = std::dynamic_pointer_cast<plat::BasicAnimation>(ball->animationForKey("hidden"));
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->fromValue(), plat::LayerValue(0.0));
    EXPECT_EQ(scale->toValue(), plat::LayerValue(1.0));

    // These move or resize the parts and the knob, and none of it may add an animation.
    slider->setCurrent(40);
    slider->setCacheCurrent(60);
    slider->setFrame({20, 20, 120, 12});
    for (const auto& layer : {slider->backLayer(), slider->cacheLayer(), slider->forLayer()}) {
        EXPECT_TRUE(layer->animationKeys().empty());
    }
    // The clock has not moved since the knob was shown, so that animation is still there, and it
    // has to be the only one.
    EXPECT_EQ(ball->animationKeys(), (std::vector<std::string>{"hidden"}));
}

TEST_F(SliderTest, RepeatedOrUnusableValuesTouchNoLayer) {
    const auto slider = place({20, 20, 100, 10});
    slider->setCurrent(30);
    slider->setCacheCurrent(50);
    // Change counts are compared instead of frames, because writing the same frame again would go
    // unnoticed in the frame itself.
    const auto played = slider->forLayer()->changeCount();
    const auto cached = slider->cacheLayer()->changeCount();
    const auto ball = slider->ballLayer()->changeCount();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The first value repeats the current one and the rest are not finite; each must return before
    // a layer is touched.
    for (const double value : {30.0, nan, inf, -inf}) slider->setCurrent(value);
    for (const double value : {50.0, nan}) slider->setCacheCurrent(value);
    // A range end that is not a number would spoil later widths, so the earlier end stays in
    // place.
    slider->setMax(nan);
    slider->setMin(nan);
    slider->setMax(400);  // only stored: nothing redraws yet

    EXPECT_EQ(slider->current(), 30);
    EXPECT_EQ(slider->cacheCurrent(), 50);
    EXPECT_EQ(slider->max(), 400);
    EXPECT_EQ(slider->min(), 0);
    EXPECT_EQ(slider->forLayer()->changeCount(), played);
    EXPECT_EQ(slider->cacheLayer()->changeCount(), cached);
    EXPECT_EQ(slider->ballLayer()->changeCount(), ball);

    // The stored maximum takes effect with the next new value: 200 of 400 on a bar 100 wide gives
    // 50.
    slider->setCurrent(200);
    EXPECT_DOUBLE_EQ(slider->forLayer()->frame().width(), 50);
}

}  // namespace
