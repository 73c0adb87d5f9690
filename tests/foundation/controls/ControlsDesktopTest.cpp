// The kit's controls on a real display: one window holds a control of each
// kind, painted with images of solid colours, and the probes read the
// window's pixels while xdotool moves and presses the X pointer. The clock is
// manual, so pauses and ticks cost no real time.

#include "PaintedImages.h"
#include "foundation/controls/BGButton.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/ProgressButton.h"
#include "foundation/controls/SimpleButton.h"
#include "foundation/controls/SimpleProgressButton.h"
#include "foundation/controls/StatusButton.h"
#include "foundation/controls/ZQButton.h"
#include "platform/desktop/DesktopFixture.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace controls_desktop_test {

using desktoptest::describe;
using desktoptest::near;
using desktoptest::pixelAt;
using desktoptest::runUntil;
using plat::Color;
using Rgb = std::array<int, 3>;

/// A colour expected at a point of the window, and what shows it.
struct Probe {
    const char* what;
    int x;
    int y;
    Rgb rgb;
};

// The window's top left on the X screen, and its size.
constexpr int kLeft = 50;
constexpr int kTop = 50;
constexpr double kWidth = 400;
constexpr double kHeight = 200;

const Color kBackground{40 / 255.0, 40 / 255.0, 40 / 255.0, 1};
const Color kGrey = Color::grey(0.5, 1);
const Color kBlue{0, 0, 1, 1};
const Color kGreen{0, 1, 0, 1};
const Color kRed{1, 0, 0, 1};
const Color kMagenta{1, 0, 1, 1};
const Color kYellow{1, 1, 0, 1};
const Color kOrange{1, 0.5, 0, 1};
const Color kNavy{0, 0, 0.5, 1};

/// Tells the swatch it was picked, as the lyric settings do.
class SwatchPicker : public BGButtonDelegate {
public:
    void colorSelected(BGButton& button) override {
        button.setSelected(true);
        ++picks;
    }
    int picks = 0;
};

/// The window of every control, made once for the program: the desktop
/// back-end opens once per process.
class ControlsDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clock = std::make_unique<test::ManualClockScope>();
        window = desktoptest::mappedWindow(kLeft, kTop, kWidth, kHeight);
        window->setBackgroundColor(kBackground);
        const auto content = window->contentView();

        // Frames in the content view's points, y up from the bottom; the
        // comments give them from the window's top left, as probes read them.
        polym = PolymButton::create({20, 140, 120, 30});  // x 20…140, y 30…60
        polym->normalImage = controls_test::solid({20, 20}, kGrey);
        polym->hoverImage = controls_test::solid({20, 20}, kBlue);
        polym->downImage = controls_test::solid({20, 20}, kGreen);
        polym->setImagePosition(plat::ImagePosition::ImageLeft);
        polym->imageSpace = 6;
        polym->normalTextColor = kRed;
        polym->hoverTextColor = kRed;
        polym->downTextColor = kRed;
        polym->setFont(plat::Font::boldSystemFont(20));
        polym->setTitleText("IIII");
        polym->awakeFromNib();
        content->addSubview(polym);

        status = StatusButton::create({160, 140, 20, 20});  // x 160…180, y 40…60
        status->normalImage = controls_test::strip({20, 20}, {kRed, kGreen, kMagenta, kYellow});
        status->setStatusCount(4);
        status->setStatusIndex(2);
        content->addSubview(status);

        simpleProgress = SimpleProgressButton::create({200, 140, 22, 22});  // x 200…222, y 38…60
        simpleProgress->normalImage = controls_test::solid({22, 22}, kBlue);
        simpleProgress->progressImage = controls_test::solid({22, 22}, kGreen);
        simpleProgress->awakeFromNib();
        simpleProgress->setMax(200);
        simpleProgress->setCurrent(61);
        content->addSubview(simpleProgress);

        wave = ProgressButton::create({240, 140, 22, 22});  // x 240…262, y 38…60
        wave->normalImage = controls_test::lowerLeftIcon({22, 22}, Color::white());
        wave->awakeFromNib();
        content->addSubview(wave);

        zq = ZQButton::create({20, 60, 80, 30});  // x 20…100, y 110…140
        zq->setDefault();
        content->addSubview(zq);

        simple = SimpleButton::create({120, 60, 80, 30});  // x 120…200, y 110…140
        simple->normalColor = kRed;
        simple->hoverColor = kRed;
        content->addSubview(simple);

        swatch = BGButton::create({220, 60, 40, 30});  // x 220…260, y 110…140
        swatch->setNormalColor(kNavy);
        swatch->setDownColor(kOrange);
        swatch->delegate = picker;
        content->addSubview(swatch);

        window->makeKeyAndOrderFront();
        plat::Application::shared().becomeActive();
        park();
    }

    static void TearDownTestSuite() {
        window->close();
        window.reset();
        polym.reset();
        status.reset();
        simpleProgress.reset();
        wave.reset();
        zq.reset();
        simple.reset();
        swatch.reset();
        clock.reset();
    }

    /// Moves the X pointer to (x, y) from the window's top left.
    static void pointTo(int x, int y) {
        // xdotool waits for a move that never comes when the pointer is
        // already there.
        if (pointer == std::pair{x, y}) return;
        pointer = {x, y};
        ASSERT_EQ(
            test::runProcess({"xdotool", "mousemove", "--sync", std::to_string(kLeft + x), std::to_string(kTop + y)})
                .exitCode,
            0);
    }
    static void press(int button, bool down) {
        ASSERT_EQ(test::runProcess({"xdotool", down ? "mousedown" : "mouseup", std::to_string(button)}).exitCode, 0);
    }
    /// The pointer over the window's empty lower right, on no control's area.
    static void park() { pointTo(380, 180); }

    /// Waits until the window shows `want` at (x, y).
    template <std::size_t N>
    static void expectShown(const Probe (&probes)[N]) {
        for (const auto& p : probes) EXPECT_TRUE(shows(p.x, p.y, p.rgb)) << p.what;
    }

    static ::testing::AssertionResult shows(int x, int y, const Rgb& want) {
        if (runUntil([&] { return near(pixelAt(*window, x, y), want); }, std::chrono::seconds(10))) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "(" << x << ", " << y << ") is " << describe(pixelAt(*window, x, y)) << ", not " << describe(want);
    }

    static void advance(double seconds) {
        clock->advance(seconds);
        plat::RunLoop::main().runOnce();
    }

    static inline std::unique_ptr<test::ManualClockScope> clock;
    static inline std::pair<int, int> pointer{-1, -1};
    static inline std::shared_ptr<plat::Window> window;
    static inline std::shared_ptr<PolymButton> polym;
    static inline std::shared_ptr<StatusButton> status;
    static inline std::shared_ptr<SimpleProgressButton> simpleProgress;
    static inline std::shared_ptr<ProgressButton> wave;
    static inline std::shared_ptr<ZQButton> zq;
    static inline std::shared_ptr<SimpleButton> simple;
    static inline std::shared_ptr<BGButton> swatch;
    static inline std::shared_ptr<SwatchPicker> picker = std::make_shared<SwatchPicker>();
};

TEST_F(ControlsDesktop, EachControlShowsItsLookAtRest) {
    park();
    const Probe probes[] = {
        {"PolymButton's normal image", 30, 45, {128, 128, 128}},
        {"StatusButton's third frame", 170, 50, {255, 0, 255}},
        {"StatusButton, right edge of its frame", 179, 59, {255, 0, 255}},
        {"SimpleProgressButton's bottom row", 211, 59, {0, 255, 0}},
        {"SimpleProgressButton's 7th row from the bottom", 211, 53, {0, 255, 0}},
        {"SimpleProgressButton above the band", 211, 52, {0, 0, 255}},
        {"SimpleProgressButton's top row", 211, 38, {0, 0, 255}},
        {"ZQButton's white inside", 60, 125, {255, 255, 255}},
        {"ZQButton's grey border", 20, 125, {220, 220, 220}},
        {"SimpleButton's outline", 160, 110, {255, 0, 0}},
        {"SimpleButton's inside", 160, 125, {40, 40, 40}},
        {"BGButton's normal colour", 240, 125, {0, 0, 128}},
    };
    expectShown(probes);
}

TEST_F(ControlsDesktop, PolymButtonHoversInItsBoundsOnlyAndShowsThePressedImage) {
    park();
    pointTo(80, 45);
    EXPECT_TRUE(shows(30, 45, {0, 0, 255})) << "hover image";
    pointTo(145, 45);  // 5 points right of the bounds, inside the area
    EXPECT_TRUE(shows(30, 45, {128, 128, 128})) << "normal image";
    EXPECT_FALSE(polym->hover());
    pointTo(80, 45);
    press(1, true);
    EXPECT_TRUE(shows(30, 45, {0, 255, 0})) << "pressed image";
    press(1, false);
    EXPECT_TRUE(shows(30, 45, {0, 0, 255})) << "hovered again after the release";
    park();
    EXPECT_TRUE(shows(30, 45, {128, 128, 128}));
}

TEST_F(ControlsDesktop, PolymButtonDrawsItsTitleInItsColourRightOfImageAndGap) {
    park();
    ASSERT_TRUE(shows(30, 45, {128, 128, 128}));
    int firstRed = -1;
    for (int x = 20; x < 140 && firstRed < 0; ++x) {
        for (int y = 30; y < 60; ++y) {
            const Rgb rgb = pixelAt(*window, x, y);
            if (rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60) {
                firstRed = x;
                break;
            }
        }
    }
    ASSERT_GE(firstRed, 0) << "no title pixels";
    EXPECT_GE(firstRed, 20 + 20 + 6) << "the title starts after the image and the gap";
    EXPECT_LT(firstRed, 20 + 20 + 6 + 8);
}

TEST_F(ControlsDesktop, ProgressButtonFillsItsIconFromTheBottomAfterTicks) {
    wave->setMax(200);
    wave->setCurrent(200);
    for (int i = 0; i < 14; ++i) advance(ProgressButton::kTickSeconds);  // the line just above half
    const Probe probes[] = {
        {"water in the icon's bottom row", 245, 59, {67, 160, 255}},
        {"water in the icon's lower rows", 245, 55, {67, 160, 255}},
        {"the icon above the water", 245, 44, {255, 255, 255}},
        {"no icon in its top rows", 245, 39, {40, 40, 40}},
        {"no water where the icon is see-through", 256, 57, {40, 40, 40}},
    };
    expectShown(probes);
    wave->setCurrent(0);
}

TEST_F(ControlsDesktop, ZQButtonTurnsLightGreyUnderThePointer) {
    park();
    ASSERT_TRUE(shows(60, 125, {255, 255, 255}));
    pointTo(60, 125);
    EXPECT_TRUE(shows(60, 125, {249, 249, 249}));
    park();
    EXPECT_TRUE(shows(60, 125, {255, 255, 255}));
}

TEST_F(ControlsDesktop, BGButtonShowsThePickedColourAfterARealClick) {
    park();
    ASSERT_TRUE(shows(240, 125, {0, 0, 128}));
    pointTo(240, 125);
    press(1, true);
    press(1, false);
    ASSERT_TRUE(runUntil([] { return picker->picks == 1; })) << "the click did not reach the delegate";
    park();
    EXPECT_TRUE(shows(240, 125, {255, 128, 0})) << "selected: the pressed colour";
}

}  // namespace controls_desktop_test
