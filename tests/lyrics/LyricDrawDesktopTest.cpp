// The draw implementation's main layer in a window of the desktop back-end
// on a virtual X display: the line's pixels, read back through GDK, show
// the karaoke wipe.

#include "DrawTestHost.h"
#include "lyrics/draw/DrawImplement.h"
#include "platform/desktop/DesktopFixture.h"
#include "platform/layer/Layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace lyric_draw_desktop_test {

using desktoptest::runUntil;
using Rgb = std::array<int, 3>;

// The window's top left on the X screen, and its size.
constexpr int kLeft = 60;
constexpr int kTop = 60;
constexpr double kWidth = 520;
constexpr double kHeight = 120;
// The line's left edge and its bottom, in the window's points with y up.
constexpr double kLineX = 30;
constexpr double kLineY = 40;

bool isRed(const Rgb& p) { return p[0] > 120 && p[1] < 70 && p[2] < 70; }
bool isWhite(const Rgb& p) { return p[0] > 190 && p[1] > 190 && p[2] > 190; }

/// Pixels of each ink across the line, left and right of a split.
struct Inks {
    int redLeft = 0;
    int redRight = 0;
    int whiteLeft = 0;
    int whiteRight = 0;
};

class LyricDrawDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktoptest::backend(); }

    void SetUp() override {
        window = desktoptest::mappedWindow(kLeft, kTop, kWidth, kHeight);
        window->setBackgroundColor(plat::Color::black());
        content = window->contentView();
        content->setWantsLayer(true);
        content->layer()->setBackgroundColor(plat::Color::black());
        host.delegate.reset();
        line = &host.addLine(0, {{"Lyrics on a real display ", 0, 500}, {"歌词在屏幕上", 500, 500}});
        // A whole number of points, so the split falls between pixels.
        width = 2 * std::ceil(line->size.width / 2);
        height = std::ceil(line->size.height);
    }

    void TearDown() override {
        implement->clear();
        window->close();
    }

    void draw(double percent, PlayType type) {
        records.clearUsefulInfos();
        host.pushLine(records, 0, 0, {kLineX, kLineY, width, height}, percent, type);
        implement->drawToLayer(content->layer(), host, records.getUsefulInfos(), false);
    }

    /// Reads every other row of the line from the window; `split` is in
    /// window pixels from the left.
    Inks inks(double split) const {
        Inks found;
        const int top = int(kHeight - kLineY - height);
        // One grab: a round trip per pixel is too slow under sanitizers.
        const desktoptest::Shot shot(*window, int(kLineX), top, int(width) + 1, int(height) + 1);
        for (int y = top; y < top + int(height); y += 2) {
            for (int x = int(kLineX); x < int(kLineX + width); ++x) {
                const Rgb p = shot.at(x, y);
                const bool left = x < split;
                if (isRed(p)) ++(left ? found.redLeft : found.redRight);
                if (isWhite(p)) ++(left ? found.whiteLeft : found.whiteRight);
            }
        }
        return found;
    }

    drawtest::DrawTestHost host{plat::Color::white(), {1, 0, 0, 1}};
    DrawInfoProvider records;
    std::shared_ptr<DrawImplement> implement = std::make_shared<DrawImplement>();
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::View> content;
    const LineWordInfo* line = nullptr;
    double width = 0;
    double height = 0;
};

TEST_F(LyricDrawDesktop, HalfPlayedLineIsRedLeftOfTheSplitAndWhiteRightOfIt) {
    draw(0.5, PlayType::Playing);
    const double split = kLineX + 0.5 * width;
    // The window draws its tree on its next frame.
    ASSERT_TRUE(runUntil([&] {
        const Inks i = inks(split);
        return i.redLeft > 0 && i.whiteRight > 0;
    })) << "the line never showed";
    const Inks i = inks(split);
    EXPECT_GT(i.redLeft, 20);
    EXPECT_GT(i.whiteRight, 20);
    EXPECT_EQ(i.whiteLeft, 0) << "unplayed ink left of the split";
    EXPECT_EQ(i.redRight, 0) << "played ink right of the split";
}

TEST_F(LyricDrawDesktop, FullyPlayedLineIsWhiteAcrossItsWidth) {
    draw(0.5, PlayType::Playing);
    draw(1, PlayType::Played);
    const double quarter = kLineX + 0.25 * width;
    ASSERT_TRUE(runUntil([&] {
        const Inks left = inks(quarter);
        return left.whiteLeft > 0 && left.redLeft == 0;
    })) << "the played line never turned white";
    const Inks left = inks(quarter);
    const Inks right = inks(kLineX + 0.75 * width);
    EXPECT_GT(left.whiteLeft, 20) << "no white ink in the line's first quarter";
    EXPECT_GT(right.whiteRight, 20) << "no white ink in the line's last quarter";
    EXPECT_EQ(left.redLeft + left.redRight, 0) << "played ink on a line sung to its end";
}

}  // namespace lyric_draw_desktop_test
