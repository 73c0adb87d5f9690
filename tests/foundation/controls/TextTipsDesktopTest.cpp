#include "foundation/controls/BadgeTextField.h"
#include "foundation/controls/BadgeView.h"
#include "foundation/controls/FNHUD.h"
#include "foundation/controls/LeftViewTextField.h"
#include "foundation/controls/ScrollLabel.h"
#include "foundation/controls/TipsManager.h"
#include "foundation/controls/TipsView.h"
#include "platform/controls/TextField.h"
#include "platform/layer/Layer.h"
#include "support/ManualClockScope.h"

#include "platform/desktop/DesktopFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

// The text controls, tips and HUD on a real display, on a manual clock:
// pixels read back from the X server after the main loop drew them.

namespace {

using desktoptest::describe;
using desktoptest::near;
using desktoptest::pixelAt;
using desktoptest::runUntil;
using plat::Color;
using plat::Rect;

constexpr int kWindowX = 60;
constexpr int kWindowY = 60;
constexpr double kWidth = 480;
constexpr double kHeight = 320;

/// Counts the left presses that reach it.
class PressCounter : public plat::View {
public:
    using View::View;
    bool acceptsFirstMouse(const plat::Event&) const override { return true; }
    void mouseDown(const plat::Event& /*event*/) override { ++presses; }
    int presses = 0;
};

/// A white borderless window at (60, 60) of the screen, key and active, on
/// a manual clock; `topLeft` turns a kit rectangle into window pixels.
class TextTipsDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktoptest::backend();
        window = desktoptest::mappedWindow(kWindowX, kWindowY, kWidth, kHeight);
        window->setBackgroundColor(Color::white());
        content = window->contentView();
        plat::Application::shared().becomeActive();
    }
    void TearDown() override {
        TipsManager::shared().hide();
        FNHUD::hide();
        step(1);
        window->close();
    }
    /// Moves the manual clock and lets the loop run what became due.
    void step(double seconds) {
        clock.advance(seconds);
        runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    /// A kit point of the content as window pixels from the top left.
    static std::array<int, 2> pixel(double x, double y) { return {static_cast<int>(x), static_cast<int>(kHeight - y)}; }
    std::array<int, 3> at(double x, double y) const {
        const auto p = pixel(x, y);
        return pixelAt(*window, p[0], p[1]);
    }
    /// Waits until the drawing at (x, y) is `rgb`.
    bool shows(double x, double y, const std::array<int, 3>& rgb) const {
        return runUntil([&] { return near(at(x, y), rgb); }, test::scaled(std::chrono::seconds(10)));
    }
    static void clickScreen(double x, double y) {
        const auto p = pixel(x, y);
        const std::string screenX = std::to_string(kWindowX + p[0]);
        const std::string screenY = std::to_string(kWindowY + p[1]);
        // "--sync" waits for a move: from a point beside, so a second click
        // at the same place does not wait for one that never comes.
        ASSERT_EQ(test::runProcess({"xdotool", "mousemove", std::to_string(kWindowX + p[0] + 1), screenY, "mousemove",
                                    "--sync", screenX, screenY, "click", "1"})
                      .exitCode,
                  0);
    }
    /// The pixels of a kit rectangle of the content, read in one go, as
    /// rows from the top of `rect`.
    std::vector<std::vector<std::array<int, 3>>> shot(const Rect& rect) const {
        const auto topLeft = pixel(rect.minX(), rect.maxY());
        const int wide = static_cast<int>(rect.width());
        const int high = static_cast<int>(rect.height());
        std::vector<std::vector<std::array<int, 3>>> rows;
        const desktoptest::Shot taken(*window, topLeft[0], topLeft[1], wide, high);
        if (!taken.valid()) return rows;
        for (int y = 0; y < high; ++y) {
            std::vector<std::array<int, 3>> row;
            for (int x = 0; x < wide; ++x) row.push_back(taken.at(topLeft[0] + x, topLeft[1] + y));
            rows.push_back(std::move(row));
        }
        return rows;
    }
    /// How many pixels of `rect` are bright (on a dark ground) or white.
    int bright(const Rect& rect, int threshold = 200) const {
        int count = 0;
        for (const auto& row : shot(rect)) {
            for (const auto& p : row) count += (p[0] + p[1] + p[2]) / 3 >= threshold ? 1 : 0;
        }
        return count;
    }
    /// How dark each column of `rect` is, summed over its rows.
    std::vector<int> darkness(const Rect& rect) const {
        std::vector<int> columns(static_cast<std::size_t>(rect.width()), 0);
        for (const auto& row : shot(rect)) {
            for (std::size_t x = 0; x < row.size(); ++x) columns[x] += 255 - (row[x][0] + row[x][1] + row[x][2]) / 3;
        }
        return columns;
    }

    test::ManualClockScope clock;
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::View> content;
};

TEST_F(TextTipsDesktop, AScrollLabelsTextMovesAllWidthLeftAfterAPauseAndAScroll) {
    const auto label = std::make_shared<ScrollLabel>(Rect{20, 260, 120, 20});
    content->addSubview(label);
    label->setFont(plat::Font::systemFont(14));
    label->setText("Marquee of a song title");
    const double allWidth = label->allWidth();
    ASSERT_GT(allWidth, 10);
    ASSERT_LT(allWidth, 80);
    const Rect area{20, 260, 120, 20};
    // Drawn: white between the letters, dark in them.
    std::vector<int> before;
    ASSERT_TRUE(runUntil([&] {
        before = darkness(area);
        return std::count(before.begin(), before.end(), 0) > 5 && *std::max_element(before.begin(), before.end()) > 0;
    })) << "the text never showed";

    step(5);  // the pause
    step(allWidth / 30 + 0.1);
    ASSERT_NEAR(label->textField()->frame().minX(), -allWidth, 1e-6);
    std::vector<int> after;
    ASSERT_TRUE(runUntil([&] {
        after = darkness(area);
        return after != before;
    })) << "the label never drew the scroll";
    // The columns now showing are those that stood allWidth further right.
    int bestShift = 0;
    long bestDifference = std::numeric_limits<long>::max();
    const int compared = 120 - 80;
    for (int shift = 0; shift <= 80; ++shift) {
        long difference = 0;
        for (int x = 0; x < compared; ++x) difference += std::abs(after[x] - before[x + shift]);
        if (difference < bestDifference) {
            bestDifference = difference;
            bestShift = shift;
        }
    }
    EXPECT_NEAR(bestShift, allWidth, 1.0);
    label->setText("");
    step(1);
}

TEST_F(TextTipsDesktop, AClickMovesTheSelectedBorderAndTypedTextBeginsRightOfTheTitle) {
    const Color normal{0.6, 0.6, 0.6, 1};
    const Color selected{0, 0, 1, 1};
    std::shared_ptr<LeftViewTextField> fields[2] = {LeftViewTextField::create({20, 200, 240, 30}),
                                                    LeftViewTextField::create({20, 150, 240, 30})};
    for (const auto& field : fields) {
        field->setWantsLayer(true);
        field->layer()->setBorderWidth(2);
        field->setNormalBorderColor(normal);
        field->setSelectedBorderColor(selected);
        field->setSelected(false);
        field->setBezeled(false);
        field->setLeftTitle("ID");
        content->addSubview(field);
    }
    fields[0]->setNeedUnfocusResponder(fields[1]);
    fields[1]->setNeedUnfocusResponder(fields[0]);
    window->makeFirstResponder(fields[0]);
    ASSERT_TRUE(shows(21, 215, {0, 0, 255}));
    ASSERT_TRUE(shows(21, 165, {153, 153, 153}));

    clickScreen(150, 165);
    EXPECT_TRUE(shows(21, 165, {0, 0, 255})) << describe(at(21, 165));
    EXPECT_TRUE(shows(21, 215, {153, 153, 153})) << describe(at(21, 215));
    EXPECT_EQ(window->firstResponder(), fields[1]);

    const Rect beforeText{20 + 35, 152, 22, 26};  // between the title "ID" and x = 57
    const Rect textArea{20 + 57, 152, 60, 26};
    const auto dark = [](const std::vector<int>& columns) {
        int sum = 0;
        for (const int c : columns) sum += c;
        return sum;
    };
    const int caretOnly = dark(darkness(textArea));
    ASSERT_EQ(test::runProcess({"xdotool", "type", "--delay", "20", "wxyz"}).exitCode, 0);
    ASSERT_TRUE(runUntil([&] { return fields[1]->stringValue() == "wxyz"; })) << fields[1]->stringValue();
    EXPECT_TRUE(runUntil([&] { return dark(darkness(textArea)) > caretOnly + 500; }))
        << "no typed text right of x = 57";
    EXPECT_EQ(dark(darkness(beforeText)), 0) << "text left of x = 57";
}

TEST_F(TextTipsDesktop, BadgesShowWhiteTextTheFieldOnRed) {
    auto backdrop = std::make_shared<plat::View>(Rect{20, 220, 60, 40});
    backdrop->setWantsLayer(true);
    backdrop->layer()->setBackgroundColor(Color::black());
    content->addSubview(backdrop);
    const auto badge = std::make_shared<BadgeView>(Rect{10, 10, 40, 20});
    backdrop->addSubview(badge);
    badge->setBadgeValue("128");
    const auto field = std::make_shared<BadgeTextField>(Rect{120, 230, 60, 24});
    field->setBezeled(false);
    field->setStringValue("99+");
    content->addSubview(field);

    ASSERT_TRUE(shows(175, 242, {255, 0, 0})) << describe(at(175, 242));
    EXPECT_TRUE(runUntil([&] { return bright({30, 230, 40, 20}) > 5; })) << "no white badge text";
    EXPECT_EQ(bright({20, 222, 8, 36}), 0) << "the badge's ground is not black";
    // White text on red: pixels bright in green and blue as well.
    int whiteOnRed = 0;
    for (const auto& row : shot({120, 230, 60, 24})) {
        for (const auto& p : row) whiteOnRed += p[1] > 200 && p[2] > 200 ? 1 : 0;
    }
    EXPECT_GT(whiteOnRed, 5) << "no white text on the red field";
}

TEST_F(TextTipsDesktop, ATipsBubbleStandsAtItsParentsCentre) {
    auto parent = std::make_shared<plat::View>(Rect{100, 100, 240, 120});
    content->addSubview(parent);
    const auto tip = TipsView::create({0, 0, 90, 30});
    tip->setBackgroundColor({0, 0.5, 0, 1});
    tip->setCorner(6);
    tip->setDuration(3);
    TipsManager::shared().showTips(tip, parent);
    step(0.3);
    EXPECT_TRUE(shows(220, 160, {0, 128, 0})) << describe(at(220, 160));
    EXPECT_TRUE(near(at(220 - 50, 160), {255, 255, 255})) << describe(at(170, 160));
    step(3);
    step(0.3);
    EXPECT_TRUE(shows(220, 160, {255, 255, 255})) << "the tip did not leave: " << describe(at(220, 160));
}

TEST_F(TextTipsDesktop, ALoadingPanelDimsTheViewShowsAWhiteSpinnerAndBlocksARealClick) {
    const auto button = std::make_shared<PressCounter>(Rect{20, 20, 80, 40});
    button->setWantsLayer(true);
    button->layer()->setBackgroundColor({0, 0.6, 0, 1});
    content->addSubview(button);
    clickScreen(60, 40);
    ASSERT_TRUE(runUntil([&] { return button->presses == 1; })) << "the button did not hear a click before";

    FNHUD::showLoading("Loading", content);
    step(0.3);
    const Rect panel = FNHUD::calcRectWithMessage("Loading", true, {kWidth, kHeight});
    // 0.35 of the white background shows through the black at 0.65.
    EXPECT_TRUE(shows(panel.minX() + 4, panel.midY(), {89, 89, 89})) << describe(at(panel.minX() + 4, panel.midY()));
    EXPECT_TRUE(near(at(panel.minX() - 4, panel.midY()), {255, 255, 255}));
    EXPECT_GT(bright({panel.midX() - 24, panel.maxY() - 20 - 48, 48, 48}, 240), 20) << "no white spinner pixels";

    clickScreen(60, 40);
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(button->presses, 1) << "the click reached the button beneath the panel";

    FNHUD::hide();
    step(0.3);
    clickScreen(60, 40);
    EXPECT_TRUE(runUntil([&] { return button->presses == 2; })) << "the click did not come back after hide";
}

}  // namespace
