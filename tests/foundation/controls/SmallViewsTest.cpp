/*
 * Covers small pieces that need little set-up: a slider that knows whether it is pressed, a
 * translucent background view, a resize hook for views that lay themselves out, and the system
 * version switches. The slider is driven by injected mouse events in a key window, the background
 * is rendered and sampled, and the switches run under an emulated system version that has to be
 * taken back afterwards.
 */
#include "ControlsFixture.h"
#include "foundation/controls/DownSlider.h"
#include "foundation/controls/ResizeFrame.h"
#include "foundation/controls/ZQBackgroundView.h"
#include "foundation/reactions/ZQMacCommon.h"
#include "platform/graphics/Image.h"
#include "platform/system/SystemInfo.h"
#include "platform/view/PixelCheck.h"
#include "platform/view/ViewRenderer.h"

namespace {

using controls_test::ControlsTest;
using plat::EventInjector;
using plat::Rect;

TEST_F(ControlsTest, DownSliderIsPressedFromPressToReleaseWhileTheValueFollows) {
    auto window = keyWindow({300, 100});
    auto slider = std::make_shared<DownSlider>(Rect{100, 10, 100, 20});
    window->contentView()->addSubview(slider);
    slider->setMaxValue(100);
    // The second round starts with the value at 70 and shows that a release leaves the slider
    // ready for another press.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(slider->mouseDown());
        // The window is at (100, 100) and the slider begins at x = 100 in it, so its track covers
        // 200 to 300 on the screen and 225 means 25 of 100.
        EventInjector::mouseDown({225, 120});
        EXPECT_TRUE(slider->mouseDown());
        EXPECT_EQ(slider->doubleValue(), 25);
        EventInjector::mouseDragged({260, 120});
        EXPECT_TRUE(slider->mouseDown());
        EXPECT_EQ(slider->doubleValue(), 60);
        // No drag goes to 270 first, so the release itself must still move the value from 60 to
        // 70.
        EventInjector::mouseUp({270, 120});
        EXPECT_FALSE(slider->mouseDown()) << "round " << round;
        EXPECT_EQ(slider->doubleValue(), 70);
    }
}

TEST(ZQBackgroundViews, FillsARoundedDarkTranslucentRectangle) {
    ZQBackgroundView view(Rect{0, 0, 40, 30});
    const plat::Image image = plat::renderView(view, 1);
    test::PixelCheck check(image, "zq_background");
    // 0.73 × 255 is 186.15, which rounds to 0xBA.
    constexpr unsigned kFill = 0xBA000000;  // black at alpha 0.73
    // The edge midpoints show that the fill reaches all four sides, and (3, 3) that the rounding
    // takes only a little off a corner.
    for (const auto& [x, y] : {std::pair{20, 15}, {0, 15}, {39, 15}, {20, 0}, {20, 29}, {3, 3}}) {
        check.expect(x, y, kFill, 2);
    }
    for (const auto& [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}}) check.expect(x, y, 0, 2);
}

/// Lays itself out and writes down the frames it was given.
class SelfLayingView : public plat::View, public FrameResizing {
public:
    using View::View;
    std::vector<Rect> given;
    // Records the rectangle without applying it, so the test sees exactly what the hook passed on.
    void resizeFrame(const Rect& rect) override { given.push_back(rect); }
};

TEST(ResizeFrameHook, ReachesViewsThatLayThemselvesOutAndNoOther) {
    plat::View back(Rect{0, 0, 100, 100});
    auto laying = std::make_shared<SelfLayingView>(Rect{0, 0, 10, 10});
    auto plain = std::make_shared<plat::View>(Rect{0, 0, 10, 10});
    back.addSubview(plain);
    back.addSubview(laying);
    for (const auto& view : back.subviews()) resizeFrame(*view, {0, 0, 80, 60});
    EXPECT_EQ(laying->given, std::vector<Rect>{Rect(0, 0, 80, 60)});
    // A view without the hook is skipped, not resized as a fallback.
    EXPECT_EQ(plain->frame(), (Rect{0, 0, 10, 10}));
}

TEST(ZQMacCommonSwitches, BigSurFromTen16OnAndTheStatusBarItemTestAlwaysOn) {
    struct Case {
        plat::SystemVersion version;
        bool bigSur;
    };
    // macOS 11 can report itself as 10.16 to programs built for older systems, so that counts as
    // Big Sur. The minor version matters only under major version 10: 11.0 passes and 9.20 does
    // not.
    const Case cases[] = {{{10, 15, 7}, false}, {{10, 16, 0}, true}, {{11, 0, 0}, true},
                          {{12, 3, 0}, true},   {{9, 20, 0}, false}, {{6, 1, 0}, false}};
    for (const auto& c : cases) {
        plat::SystemInfo::emulate(plat::SystemInfo::Emulation{c.version, {}, {}});
        EXPECT_EQ(ZQMacCommon::isBigSur(), c.bigSur) << c.version.majorVersion << "." << c.version.minorVersion;
    }
    // The emulation is global state, and ending it gives later tests the real version again.
    plat::SystemInfo::emulate(std::nullopt);
    EXPECT_TRUE(ZQMacCommon::isStatusBarItemTest());
}

}  // namespace
