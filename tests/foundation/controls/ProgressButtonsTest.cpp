/*
 * Checks two buttons that show progress inside their icon: one raises an animated wave, the other
 * fills a band of rows from the bottom. Buttons are built through `loaded`, so their set-up runs
 * as for a control from an interface file, and are then driven with setMax and setCurrent. The
 * wave moves in timer ticks, which the fixture produces by advancing its clock, so a test predicts
 * the water line by counting ticks. The band follows a value at once and is checked through its
 * rectangles, its redraw flag and rendered pixels.
 */
#include "ControlsFixture.h"
#include "PaintedImages.h"
#include "foundation/controls/ProgressButton.h"
#include "foundation/controls/SimpleProgressButton.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/view/PixelCheck.h"
#include "platform/view/ViewRenderer.h"

#include <algorithm>
#include <cmath>

// Named, not anonymous: the unity build puts the test files of this folder
// in one translation unit.
namespace progress_buttons_test {

using controls_test::ControlsTest;
using controls_test::solid;
using plat::Color;

const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};
const Color kBlue{0, 0, 1, 1};

/// A `T` of `size` as an interface file makes it: its set-up runs at
/// `awakeFromNib`, after its frame and images are set.
template <class T>
std::shared_ptr<T> loaded(const plat::Size& size, const std::function<void(T&)>& prepare = {}) {
    const std::string name = "ProgressButtonsInterface";
    // The lambda captures `size` and `prepare` by reference. That holds only because the interface
    // is instantiated and unregistered before this function returns.
    controls_test::registerTestInterface(name, [&] {
        auto button = std::make_shared<T>();
        button->setFrame({{0, 0}, size});
        if (prepare) prepare(*button);
        return std::vector<plat::ObjectRef>{button};
    });
    auto button = plat::instantiateFromInterface<T>(name);
    // The registry is shared by the whole process. Removing the entry lets the next call use the
    // same name and leaves no lambda behind with references to dead locals.
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(name);
    return button;
}

class ProgressButtonWave : public ControlsTest {
protected:
    void tick(int count = 1) {
        // One advance per tick, so a test can look at the button between ticks and count them
        // exactly.
        for (int i = 0; i < count; ++i) advance(ProgressButton::kTickSeconds);
    }
    std::shared_ptr<ProgressButton> button = loaded<ProgressButton>({22, 22});
};

TEST_F(ProgressButtonWave, SetUpAndFrameChangesGiveTheWaveItsMeasures) {
    ASSERT_TRUE(button->shapeLayer());
    EXPECT_EQ(button->shapeLayer()->superlayer(), button->layer());
    EXPECT_EQ(button->shapeLayer()->mask(), button->maskLayer());
    EXPECT_EQ(button->waveColor(), (Color{0.2627, 0.6274, 1.0, 1.0}));
    EXPECT_EQ(button->shapeLayer()->fillColor(), button->waveColor());
    EXPECT_EQ(button->waveGrowth(), 0.85);
    EXPECT_EQ(button->waveSpeed(), 0.12732395447351627);
    // Half of the button's height of 22; at a height of 30 below it becomes 15.
    EXPECT_EQ(button->waterWaveHeight(), 11);
    EXPECT_EQ(button->waterWaveWidth(), 22);
    EXPECT_EQ(button->waveCycle(), 0) << "flat until the frame first changes";
    // The water line is measured from the top, so a value equal to the height means empty and
    // smaller values mean higher water.
    EXPECT_EQ(button->currentWavePointY(), 22);
    EXPECT_EQ(button->variable(), 1.6f);
    EXPECT_FALSE(button->increase());
    EXPECT_EQ(button->offsetX(), 0);
    EXPECT_FALSE(button->isWaving());

    button->setFrame({0, 0, 40, 30});
    EXPECT_EQ(button->waterWaveHeight(), 15);
    EXPECT_EQ(button->waterWaveWidth(), 40);
    EXPECT_DOUBLE_EQ(button->waveCycle(), 4.052654523130833 / 40);
    EXPECT_EQ(button->shapeLayer()->frame(), (plat::Rect{0, 0, 40, 30}));
    // Dividing by a width of 0 would give an infinite cycle, so the one computed for a width of 40
    // has to survive.
    button->setFrame({0, 0, 0, 30});
    EXPECT_DOUBLE_EQ(button->waveCycle(), 4.052654523130833 / 40) << "no width, no new cycle";
}

TEST_F(ProgressButtonWave, AFullValueRaisesTheWaterToTheTopInStepsAndZeroStopsAtOnce) {
    button->setMax(200);
    button->setCurrent(200);
    EXPECT_TRUE(button->isWaving());
    // 22 ÷ 0.85: 26 ticks bring the line to 0 or just past it.
    for (int i = 1; i <= 26; ++i) {
        tick();
        EXPECT_NEAR(button->currentWavePointY(), 22 - 0.85 * i, 1e-9) << i;
        EXPECT_NEAR(button->offsetX(), 0.12732395447351627 * i, 1e-9) << i;
    }
    // After 26 ticks the line is at 22 − 22.1 = −0.1. It is not clamped to 0, and further ticks
    // leave it there.
    tick(3);
    EXPECT_NEAR(button->currentWavePointY(), 22 - 0.85 * 26, 1e-9) << "it stops at its target";
    EXPECT_TRUE(button->shapeLayer()->path().contains({11, 11}));

    // Zero does not let the water sink: line, amplitude and offset are back at their starting
    // values before another tick has run.
    button->setCurrent(0);
    EXPECT_FALSE(button->isWaving());
    EXPECT_EQ(button->currentWavePointY(), 22);
    EXPECT_EQ(button->variable(), 1.6f);
    EXPECT_EQ(button->offsetX(), 0);
    tick(3);
    EXPECT_EQ(button->offsetX(), 0) << "no tick after stopping";
    EXPECT_TRUE(button->shapeLayer()->path().contains({11, 11})) << "the last wave stays";
}

TEST_F(ProgressButtonWave, LoweringTheValueNeverLowersTheWater) {
    button->setMax(200);
    button->setCurrent(100);
    // Half of the range puts the target at 11. Twelve ticks reach 11.8 and the thirteenth 10.95,
    // so the remaining seven must not move the line.
    tick(20);
    EXPECT_NEAR(button->currentWavePointY(), 22 - 0.85 * 13, 1e-9) << "half: the line stops at or past 11";
    // A quarter of the range would put the target at 16.5, which is below the line at 10.95. The
    // line stays, while the wave itself keeps running.
    button->setCurrent(50);
    tick(10);
    EXPECT_TRUE(button->isWaving());
    EXPECT_NEAR(button->currentWavePointY(), 22 - 0.85 * 13, 1e-9);
}

TEST_F(ProgressButtonWave, TheAmplitudeSwingsBetweenOneAndOnePointSixInSinglePrecision) {
    button->setMax(1);
    button->setCurrent(1);
    // Both start outside the expected range, so the first tick replaces them.
    float low = 2, high = 0;
    std::vector<bool> directions;
    for (int i = 0; i < 130; ++i) {
        tick();
        low = std::min(low, button->variable());
        high = std::max(high, button->variable());
        // Widening a float to double is exact. Equality therefore holds only while the amplitude
        // carries the single-precision value and not a sum kept in double.
        EXPECT_EQ(button->waveAmplitude(), static_cast<double>(button->variable()));
        // Records a direction only when it differs from the last one, which reduces 130 ticks to
        // the turns: down from 1.6, up from 1, down again.
        if (directions.empty() || directions.back() != button->increase()) directions.push_back(button->increase());
    }
    // The swing turns after reaching a bound, so it may pass 1 slightly, by less than 0.02.
    EXPECT_LE(low, 1.0f);
    EXPECT_GT(low, 0.98f);
    EXPECT_GE(high, 1.59f);
    EXPECT_LT(high, 1.61f);
    EXPECT_EQ(directions, (std::vector<bool>{false, true, false}));
}

TEST_F(ProgressButtonWave, AValueWithoutARangeShowsNoWaterAndStartsNoTimer) {
    // No setMax comes before this, so there is no range to place the value in.
    button->setCurrent(5);
    EXPECT_FALSE(button->isWaving());
    EXPECT_TRUE(button->shapeLayer()->path().isEmpty());
    tick(2);
    EXPECT_EQ(button->currentWavePointY(), 22);
}

TEST_F(ProgressButtonWave, TheWaterShowsFromTheBottomOnlyWhereTheIconIsOpaque) {
    button->normalImage = controls_test::lowerLeftIcon({22, 22}, Color::white());
    // The icon is assigned after set-up has already run, so updateImage follows before anything is
    // rendered.
    button->updateImage();
    button->setMax(200);
    button->setCurrent(200);
    // The line is at 10.1 and the amplitude is at most about 1.6. The samples at rows 6 and 14 are
    // about 4 rows away from it, so the phase of the wave cannot change their colour.
    tick(14);  // the line at 22 − 11.9: the lower half under water
    const plat::Image image = plat::renderView(*button, 1);
    test::PixelCheck check(image, "progress_button_wave");
    check.expect(5, 20, 0xFF43A0FF, 2);  // (67, 160, 255) in the icon's lower rows
    check.expect(5, 14, 0xFF43A0FF, 2);
    check.expect(5, 21, 0xFF43A0FF, 2);  // down to the bottom row
    check.expect(5, 6, 0xFFFFFFFF);      // the icon above the water
    check.expect(5, 2, 0);               // none where the icon is see-through
    check.expect(16, 20, 0);
    check.expect(16, 6, 0);
}

class SimpleProgress : public ControlsTest {
protected:
    // The images are set in `prepare`, before set-up. One plain colour for each makes a pixel tell
    // which image was drawn.
    std::shared_ptr<SimpleProgressButton> button = loaded<SimpleProgressButton>({22, 22}, [](SimpleProgressButton& b) {
        b.normalImage = solid({22, 22}, kBlue);
        b.downImage = solid({22, 22}, kRed);
        b.progressImage = solid({22, 22}, kGreen);
    });
};

TEST_F(SimpleProgress, TheBandFollowsTheValueWithinTheBounds) {
    EXPECT_EQ(button->max(), 0);
    EXPECT_EQ(button->current(), 0);
    // The band starts at y = 0, which is the bottom edge only in an unflipped view.
    EXPECT_FALSE(button->isFlipped());
    const struct {
        long current;
        long max;
        // Expected height in points: 22 × current ÷ max, rounded and kept within 0 to 22.
        double band;
    } cases[] = {
        {61, 200, 7},                                           // round(6.71)
        {100, 200, 11}, {200, 200, 22}, {0, 0, 0}, {1, 0, 22},  // a max of 0 counts as 1
        {300, 200, 22},                                         // past the range: full
        {-5, 200, 0},                                           // below it: empty
    };
    // The same button goes through all cases, so a full or empty band must also give way to the
    // next value.
    for (const auto& c : cases) {
        button->setMax(c.max);
        button->setCurrent(c.current);
        // The two rectangles split the button without gap or overlap: for 61 of 200 the band is 0
        // to 7 and the rest 7 to 22.
        EXPECT_EQ(button->maskRect(), (plat::Rect{0, 0, 22, c.band})) << c.current << "/" << c.max;
        EXPECT_EQ(button->forMaskRect(), (plat::Rect{0, c.band, 22, 22 - c.band})) << c.current << "/" << c.max;
    }
}

TEST_F(SimpleProgress, OnlyAChangedBandRedraws) {
    button->setMax(200);
    button->setCurrent(61);
    EXPECT_TRUE(button->needsDisplay());
    // Clears the flag, so that a later true can only come from a setter called after this.
    button->displayIfNeeded();
    button->setCurrent(61);
    EXPECT_FALSE(button->needsDisplay());
    button->setCurrent(62);  // still 7 points
    EXPECT_FALSE(button->needsDisplay());
    // 70 × 22 ÷ 200 is 7.7, which rounds to 8: the first value here that changes the band.
    button->setCurrent(70);
    EXPECT_TRUE(button->needsDisplay());
}

TEST_F(SimpleProgress, TheProgressImageFillsTheBottomRowsAndPressedShowsNoOverlay) {
    button->setMax(200);
    button->setCurrent(61);
    {
        const plat::Image image = plat::renderView(*button, 1);
        test::PixelCheck check(image, "simple_progress_band");
        check.expect(11, 21, 0xFF00FF00);
        check.expect(11, 15, 0xFF00FF00);  // the 7th row from the bottom
        check.expect(11, 14, 0xFF0000FF);
        check.expect(11, 0, 0xFF0000FF);
    }
    const auto window = keyWindow({100, 100});
    window->contentView()->addSubview(button);
    // The window stands at (100, 100) on the screen, so this point is (11, 11) in the button, its
    // centre.
    plat::EventInjector::mouseDown({111, 111});
    EXPECT_EQ(button->image(), button->downImage);
    // Rendered before the release. The value is still 61, yet the bottom row must be red like the
    // top one, not green.
    const plat::Image pressed = plat::renderView(*button, 1);
    test::PixelCheck check(pressed, "simple_progress_pressed");
    check.expect(11, 21, 0xFFFF0000);
    check.expect(11, 0, 0xFFFF0000);
    plat::EventInjector::mouseUp({111, 111});
}

}  // namespace progress_buttons_test
