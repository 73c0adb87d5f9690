// The lyric view in a window of the desktop back-end on a virtual X display:
// its pixels, read back through GDK, show the wipe where the test's own
// measurement of the words puts it, and the hint's countdown.

#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/draw/LyricImageDataProvider.h"
#include "lyrics/view/DoubleLayerLayout.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/OneLineLayerLayout.h"
#include "platform/desktop/DesktopFixture.h"
#include "platform/graphics/Font.h"
#include "platform/layer/Layer.h"
#include "support/ProgramViewContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace lyric_view_desktop_test {

using desktoptest::runUntil;
using Rgb = std::array<int, 3>;

// Left and top place the window on the display. The shots are taken from the window itself, so the
// tests' pixel positions start at 0 and do not add these offsets.
constexpr int kLeft = 60;
constexpr int kTop = 60;
constexpr double kWidth = 600;
constexpr double kHeight = 160;
constexpr double kFontSize = 24;

// The limits leave out blended edges: a white glyph pixel at half cover on black is about (128,
// 128, 128), which is neither red nor white. isInk is looser and accepts it, since it only has to
// tell a dot from the background.
bool isRed(const Rgb& p) { return p[0] > 120 && p[1] < 70 && p[2] < 70; }
bool isWhite(const Rgb& p) { return p[0] > 190 && p[1] > 190 && p[2] > 190; }
bool isInk(const Rgb& p) { return p[0] > 60 || p[1] > 60 || p[2] > 60; }

// The played colours stay empty. Sung text gets its red from a second named style set, "draw", and
// not from the played list.
LyricStyleList styles(plat::Color color) {
    return {std::make_shared<FontLyricStyle>(plat::Font::boldSystemFont(kFontSize)),
            std::make_shared<ColorLyricStyle>(std::vector{color}, std::vector<plat::Color>{})};
}

// Builds one line as [begin, total duration, text, words], with each word as [offset, duration,
// word] and offsets counted from the start of the line. Three words of 1000 ms beginning at 1000
// give a total of 3000 and offsets 0, 1000 and 2000.
plat::Value line(std::int64_t begin, const std::vector<std::pair<std::string, std::int64_t>>& words) {
    plat::Array list;
    std::string text;
    std::int64_t offset = 0;
    for (const auto& [word, duration] : words) {
        list.push_back(plat::Value(plat::Array{offset, duration, word}));
        text += word;
        offset += duration;
    }
    return plat::Value(plat::Array{begin, offset, text, list});
}

/// Pixels of each ink across a band of rows, left and right of a split,
/// leaving out a few columns at the split where the two blend.
struct Inks {
    int redLeft = 0;
    int redRight = 0;
    int whiteLeft = 0;
    int whiteRight = 0;
};

class LyricViewDesktop : public ::testing::Test {
protected:
    // Brings up the back-end once, before the first window is made.
    static void SetUpTestSuite() { desktoptest::backend(); }

    void SetUp() override {
        window = desktoptest::mappedWindow(kLeft, kTop, kWidth, kHeight);
        window->setBackgroundColor(plat::Color::black());
        const auto content = window->contentView();
        content->setWantsLayer(true);
        // Black has to lie behind the text, because the colour tests take any bright pixel for
        // ink.
        content->layer()->setBackgroundColor(plat::Color::black());
        view = LyricView::create({0, 0, kWidth, kHeight}, test::programViewContext());
        view->setDrawStyles(styles(plat::Color::white()), "nodraw");
        view->setDrawStyles(styles({1, 0, 0, 1}), "draw");
        view->setStyleNames({"nodraw", "draw"});
        content->addSubview(view);
        // The test's own measure, in the same styles.
        measure.setStyles(styles(plat::Color::white()), "nodraw");
    }

    void TearDown() override {
        view->removeFromSuperview();
        window->close();
    }

    // Cuts the width to whole points, as the wipe's expected place is worked out from whole word
    // widths.
    double width(const std::string& text) { return std::trunc(measure.getWordSize(text, "nodraw").width); }

    Inks inks(double split, int top, int bottom) const {
        Inks found;
        const desktoptest::Shot shot(*window, 0, 0, int(kWidth), int(kHeight));
        // A shot that failed counts as no ink, so a waiting caller simply tries again.
        if (!shot.valid()) return found;
        for (int y = std::max(top, 0); y < std::min(bottom, int(kHeight)); ++y) {
            for (int x = 0; x < int(kWidth); ++x) {
                // With the split at 300.5, columns 298 to 303 are skipped.
                if (std::abs(x - split) < 3) continue;
                const Rgb p = shot.at(x, y);
                const bool left = x < split;
                if (isRed(p)) ++(left ? found.redLeft : found.redRight);
                if (isWhite(p)) ++(left ? found.whiteLeft : found.whiteRight);
            }
        }
        return found;
    }

    /// The most separate runs of ink on one row of the band.
    int inkRuns(int top, int bottom, int right) const {
        // The largest count over the rows is kept because dots are round: a row near their top or
        // bottom may miss some, while one through the middle crosses them all.
        int most = 0;
        const desktoptest::Shot shot(*window, 0, 0, int(kWidth), int(kHeight));
        if (!shot.valid()) return most;
        for (int y = std::max(top, 0); y < std::min(bottom, int(kHeight)); ++y) {
            int runs = 0;
            bool inRun = false;
            for (int x = 0; x < std::min(right, int(kWidth)); ++x) {
                const bool ink = isInk(shot.at(x, y));
                // A run is counted where ink begins after a gap, so the width of a dot does not
                // matter.
                if (ink && !inRun) ++runs;
                inRun = ink;
            }
            most = std::max(most, runs);
        }
        return most;
    }

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<LyricView> view;
    LyricImageDataProvider measure;
};

TEST_F(LyricViewDesktop, SungLineIsRedLeftOfTheWipeAndWhiteRightOfIt) {
    view->setLayerLayout(std::make_shared<OneLineLayerLayout>());
    ASSERT_TRUE(view->setLyrics(
        plat::Value(plat::Dictionary{
            {"0", plat::Array{line(1000, {{"Lyrics on ", 1000}, {"a real ", 1000}, {"display", 1000}})}}}),
        {0}));
    // The line begins at 1000, so 1500 ms have passed: the first word is done and 500 of the
    // second word's 1000 ms are sung.
    view->setPlayingTick(2500);  // half way through "a real "

    // Where the wipe must be, from the test's own measurement.
    const double lineWidth = measure.getWordSize("Lyrics on a real display", "nodraw").width;
    const double first = width("Lyrics on ");
    const double second = width("Lyrics on a real ") - first;
    // The sung share is measured in width, not time: the whole first word plus half of the second,
    // over the full line. Half the line's time has passed too, but the words differ in width, so
    // the two shares need not agree.
    const double fraction = (first + 0.5 * second) / lineWidth;
    const double x = std::trunc((kWidth - lineWidth) / 2);
    const double split = x + fraction * std::trunc(lineWidth);
    const double height = std::trunc(measure.getWordSize("Lyrics on a real display", "nodraw").height);
    const double y = std::round(kHeight / 2 - 0.5 * height);
    // Layout positions count up from the bottom and shot rows count down from the top, so the band
    // is turned over. A height of 30 gives y 65 and rows 65 to 95.
    const int top = int(kHeight - y - height);
    const int bottom = int(kHeight - y);

    // A loaded machine may show frames drawn before the tick reached the
    // view; the wipe must settle at its place.
    runUntil([&] {
        const Inks i = inks(split, top, bottom);
        return i.redLeft > 20 && i.whiteRight > 20 && i.whiteLeft == 0 && i.redRight == 0;
    });
    // Takes a new shot after the wait, whether or not the wait succeeded, so that a failure names
    // the count that was wrong.
    const Inks i = inks(split, top, bottom);
    EXPECT_GT(i.redLeft, 20);
    EXPECT_GT(i.whiteRight, 20);
    EXPECT_EQ(i.whiteLeft, 0) << "unplayed ink left of the wipe at " << split;
    EXPECT_EQ(i.redRight, 0) << "played ink right of the wipe at " << split;
}

TEST_F(LyricViewDesktop, HintShowsThreeOfFiveDotsTwoAndAHalfSecondsBeforeTheLine) {
    auto layout = std::make_shared<DoubleLayerLayout>();
    // The layout is given its view before the view receives the layout.
    layout->setLyricView(view);
    view->setLayerLayout(layout);
    view->setShowHint(true);
    ASSERT_TRUE(view->setLyrics(
        plat::Value(plat::Dictionary{{"0", plat::Array{line(0, {{"first", 1000}}), line(8000, {{"after", 1000}})}}}),
        {0}));
    // The second line begins at 8000, which leaves 2500 ms, and three dots are expected for that.
    view->setPlayingTick(5500);

    const double hintWidth = measure.getWordSize("●●●●●", "nodraw").width;
    const double hintHeight = std::trunc(measure.getWordSize("●●●●●", "nodraw").height);
    const double y = hintHeight + 1.2000000476837158 * kFontSize;
    const int top = int(kHeight - y - hintHeight);
    const int bottom = int(kHeight - y);
    // Limits the count to the width of the five dots plus 4 columns, so ink farther right in the
    // same rows is not taken for a dot.
    const int right = int(hintWidth) + 4;
    ASSERT_TRUE(runUntil([&] { return inkRuns(top, bottom, right) > 0; })) << "the hint never showed";
    EXPECT_EQ(inkRuns(top, bottom, right), 3);
}

}  // namespace lyric_view_desktop_test
