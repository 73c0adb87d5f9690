/*
 * Checks a scroller that is hidden until it is used: what it reports about itself, what it draws,
 * and when it fades in and out. The drawing test renders it over a red view, so that cleared
 * pixels can be told from untouched ones. The fading tests begin at alpha 0, cause a scroll or a
 * pointer event, and move the manual clock in steps, reading the alpha at each. Those steps have
 * to go forward in time, because timers and animations run as the clock passes them.
 */
#include "ControlsFixture.h"
#include "foundation/controls/JJScroller.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/view/PixelCheck.h"
#include "platform/view/ViewRenderer.h"

namespace {

using controls_test::ControlsTest;
using plat::EventInjector;
using plat::Rect;

TEST(JJScrollerClass, AnswersOverlayFifteenPointsForEverySizeAndNoOverlayCompatibility) {
    const auto scroller = JJScroller::create({0, 0, 15, 100});
    EXPECT_EQ(scroller->preferredScrollerStyle(), plat::ScrollerStyle::Overlay);
    EXPECT_FALSE(scroller->isCompatibleWithOverlayScrollers());
    for (const auto size : {plat::ControlSize::Regular, plat::ControlSize::Small, plat::ControlSize::Mini}) {
        for (const auto style : {plat::ScrollerStyle::Legacy, plat::ScrollerStyle::Overlay}) {
            EXPECT_EQ(scroller->scrollerWidth(size, style), 15.0);
        }
    }
}

TEST(JJScrollerClass, MadeFromCodeOrFromAnInterfaceItTracksItsBoundsOnce) {
    const std::string name = "JJScrollerInterface";
    controls_test::registerTestInterface(name, [] {
        auto scroller = std::make_shared<JJScroller>();
        // The frame is set inside the builder, so the tracking area made for the loaded scroller
        // has to match these bounds.
        scroller->setFrame({0, 0, 15, 80});
        return std::vector<plat::ObjectRef>{scroller};
    });
    const auto fromFile = plat::instantiateFromInterface<JJScroller>(name);
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(name);
    const auto fromCode = JJScroller::create({5, 5, 15, 100});

    for (const auto& scroller : {fromFile, fromCode}) {
        ASSERT_TRUE(scroller);
        ASSERT_EQ(scroller->trackingAreas().size(), 1u);
        const auto& area = *scroller->trackingAreas().front();
        // Bounds start at (0, 0), so the scroller placed at (5, 5) must not carry that offset into
        // its area.
        EXPECT_EQ(area.rect(), scroller->bounds());
        EXPECT_EQ(area.options(), 0x43u);
        EXPECT_EQ(area.owner(), scroller);
    }
}

/// Paints its whole area red, so a scroller above it shows what it clears.
class RedBackdrop : public plat::View {
public:
    using View::View;
    void draw(plat::GraphicsContext& context, const Rect& dirtyRect) override {
        context.setFillColor({1, 0, 0, 1});
        context.fillRect(dirtyRect);
    }
};

// The knob is 50 high, half of 100, and fills x 2 to 10 of the 15 points. The rest of the scroller
// is see-through and not red, as it clears what lies beneath it. White at 0.15 gives an alpha byte
// of 0.15 × 255 ≈ 38, or 0x26.
TEST(JJScrollerDrawing, ClearsItsAreaAndDrawsAThinRoundedWhiteKnob) {
    RedBackdrop backdrop(Rect{0, 0, 30, 100});
    const auto scroller = JJScroller::create({0, 0, 15, 100});
    backdrop.addSubview(scroller);
    scroller->setKnobProportion(0.5);  // the knob covers the top half

    const plat::Image image = plat::renderView(backdrop, 1);
    test::PixelCheck check(image, "jj_scroller_knob");
    constexpr unsigned kKnob = 0x26FFFFFF;  // white at alpha 0.15
    for (const int y : {10, 25, 40}) {
        for (const int x : {2, 6, 10}) check.expect(x, y, kKnob, 3);
        for (const int x : {0, 1, 11, 14}) check.expect(x, y, 0);  // cleared, no track
    }
    check.expect(6, 75, 0);    // below the knob
    check.expect(2, 0, 0, 3);  // rounded corners
    check.expect(10, 49, 0, 3);
    check.expect(20, 50, 0xFFFF0000);  // beside the scroller: untouched
}

class JJScrollerVisibility : public ControlsTest {
protected:
    // Starts invisible, so that any showing is caused by the test.
    void SetUp() override {
        ControlsTest::SetUp();
        scroller->setAlphaValue(0);
    }
    double alpha() const { return scroller->alphaValue(); }

    std::shared_ptr<JJScroller> scroller = JJScroller::create({0, 0, 15, 100});
};

// The scroll starts the show and a wait of 1.5 s. At 1.5 the fade has just begun, so the alpha is
// still 1; it then takes 0.3 s and is half done at 1.65.
TEST_F(JJScrollerVisibility, OneScrollShowsItThenFadesOutFrom1_5To1_8Seconds) {
    scroller->setValue(0.5);
    advanceTo(0.1);
    EXPECT_GT(alpha(), 0);
    EXPECT_LT(alpha(), 1);
    advanceTo(0.3);  // the kit's default 0.25 s
    EXPECT_EQ(alpha(), 1);
    advanceTo(1.49);
    EXPECT_EQ(alpha(), 1);
    advanceTo(1.5);
    EXPECT_EQ(alpha(), 1);
    advanceTo(1.65);
    EXPECT_GT(alpha(), 0);
    EXPECT_LT(alpha(), 1);
    advanceTo(1.8);
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(scroller->value(), 0.5);
}

TEST_F(JJScrollerVisibility, ASecondScrollPostponesTheFade) {
    scroller->setValue(0.2);
    advanceTo(1.0);
    scroller->setValue(0.4);
    // The first scroll alone would have faded out by now; the second, at 1.0, moves the start to
    // 1.0 + 1.5 = 2.5.
    advanceTo(1.8);
    EXPECT_EQ(alpha(), 1);
    advanceTo(2.49);
    EXPECT_EQ(alpha(), 1);
    // A stop without a check: `advanceTo` moves the clock before it fires timers, so a jump
    // straight to 2.65 would start the fade late.
    advanceTo(2.5);
    advanceTo(2.65);
    EXPECT_GT(alpha(), 0);
    EXPECT_LT(alpha(), 1);
    advanceTo(2.8);
    EXPECT_EQ(alpha(), 0);
}

TEST_F(JJScrollerVisibility, EnteringShowsOverATenthAndCancelsThePendingFade) {
    scroller->setValue(0.5);
    advanceTo(0.3);
    // Hidden again by hand, so that the entry has something to show: from 0.3 it takes 0.1 s, and
    // 0.35 is halfway.
    scroller->setAlphaValue(0);
    scroller->mouseEntered({});
    advanceTo(0.35);
    EXPECT_GT(alpha(), 0);
    EXPECT_LT(alpha(), 1);
    advanceTo(0.4);
    EXPECT_EQ(alpha(), 1);
    advanceTo(5);
    EXPECT_EQ(alpha(), 1);
}

TEST_F(JJScrollerVisibility, PointerOverItShowsItAtOnceAndLeavingFadesItOut) {
    auto window = keyWindow({100, 100});
    window->contentView()->addSubview(scroller);
    EventInjector::mouseMoved({150, 150});  // outside
    EXPECT_EQ(alpha(), 0);
    // The scroller covers screen x 100 to 115. The entry alone would take a tenth of a second; the
    // move after it sets the alpha to 1 with no time passing.
    EventInjector::mouseMoved({105, 150});  // in: entered, then moved
    EXPECT_EQ(alpha(), 1);

    scroller->fadeOut();
    advanceTo(0.15);
    // Stops the test if the fade is not under way, as the next move would then prove nothing.
    ASSERT_LT(alpha(), 1);
    EventInjector::mouseMoved({106, 150});  // a move stops the fade at 1
    EXPECT_EQ(alpha(), 1);
    // Well past 0.3, when the fade would have ended: it was dropped, not just set back.
    advanceTo(1);
    EXPECT_EQ(alpha(), 1);

    EventInjector::mouseMoved({150, 150});  // out
    advanceTo(1.15);
    EXPECT_GT(alpha(), 0);
    EXPECT_LT(alpha(), 1);
    advanceTo(1.3);
    EXPECT_EQ(alpha(), 0);
}

}  // namespace
