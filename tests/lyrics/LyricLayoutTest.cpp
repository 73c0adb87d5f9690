// The lyric layouts on a real lyric view, measuring through the kit's text
// hooks: 10 points per character, 20 high, unless a text is listed.

#include "LyricViewKit.h"

#include "lyrics/view/DoubleLayerLayout.h"
#include "lyrics/view/OneLineLayerLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace lyric_layout_test {

using viewkit::line;
using viewkit::lyrics;
using viewkit::plainLine;

/// The record of `line`'s entry `lyricIndex` in the view's last pass.
const DrawInfo* recordOf(LyricView& view, std::int64_t line, std::uint64_t lyricIndex = 0) {
    // Gives nullptr when the pass did not draw that line or entry, so callers assert on it before
    // use where a record could be absent. Tests ask again after each new pass.
    for (const DrawInfo* info : view.drawProvider().getUsefulInfos()) {
        if (info->line == line && info->lyricIndex == lyricIndex) return info;
    }
    return nullptr;
}

// Lists the records in the order the layout pushed them; a line drawn with two lyric types appears
// twice.
std::vector<std::int64_t> drawnLines(LyricView& view) {
    std::vector<std::int64_t> lines;
    for (const DrawInfo* info : view.drawProvider().getUsefulInfos()) lines.push_back(info->line);
    return lines;
}

// Builds a line by hand, with its full width given apart from the words' widths, so the two can
// disagree. Each word is its begin, duration, width and text, with the begin counted from the
// start of the line.
LineWordInfo measured(double width, std::vector<WordData> words) {
    LineWordInfo info;
    info.word = "measured";
    info.size = {width, 20};
    info.keyWords = std::move(words);
    return info;
}

class LyricLayoutTest : public ::testing::Test {
protected:
    void use(const std::shared_ptr<LayerLayout>& layout) { view->setLayerLayout(layout); }
    double height(std::int64_t line, std::size_t entry = 0) { return view->getLineWord(line).at(entry).size.height; }

    viewkit::ScopedTextWidths widths;
    // The odd height makes half the view 50.5, so rounding and truncation show in the expected
    // positions.
    std::shared_ptr<LyricView> view = viewkit::makeView({400, 101});
};

TEST_F(LyricLayoutTest, LineWiderThanTheViewScrollsToKeepTheSungPointAtThreeQuarters) {
    const auto layout = std::make_shared<LayerLayout>();
    use(layout);
    const LineWordInfo wide = measured(1000, {{0, 1000, 1000, "x"}});
    // The view is 400 wide, so the sung point is held at 300 and x is 300 minus the sung width,
    // kept between 0 and 400 - 1000 = -600. At 500 that is -200; at 200 the line has not begun to
    // scroll; at 1000 it would be -700 and stops at -600.
    const std::pair<std::int64_t, double> cases[] = {{200, 0}, {500, -200}, {900, -600}, {1000, -600}};
    for (const auto& [tick, x] : cases) {
        const DrawInfo* record = layout->calLyricLineRect(wide, LineAlignment::Centre, 0, 1, true, 1, tick);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->rect.origin.x, x) << "sung " << tick;
        EXPECT_EQ(record->rect.size.width, 1000);
    }
}

TEST_F(LyricLayoutTest, LineThatFitsIsAlignedAfterTheSideOffset) {
    const auto layout = std::make_shared<LayerLayout>();
    layout->setSideOffset(5);
    use(layout);
    const LineWordInfo narrow = measured(100.7, {});
    // Positions use the untruncated width and are cut afterwards: (400 - 100.7) / 2 + 5 = 154.65
    // gives 154, and 400 - 100.7 + 5 = 304.3 gives 304. An alignment outside the enum falls back
    // to 0, without the offset.
    const std::pair<LineAlignment, double> cases[] = {{LineAlignment::Left, 5},
                                                      {LineAlignment::Centre, 154},
                                                      {LineAlignment::Right, 304},
                                                      {static_cast<LineAlignment>(7), 0}};
    for (const auto& [alignment, x] : cases) {
        const DrawInfo* record = layout->calLyricLineRect(narrow, alignment, 2, 1, false, 0.5, 0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->rect, (plat::Rect{x, 0, 100, 20}));
        EXPECT_EQ(record->lyricIndex, 2u);
        EXPECT_EQ(record->scrollPercent, 0.5);
        EXPECT_EQ(record->wordNumber, -1);
        EXPECT_EQ(record->contentRect, (plat::Rect{0, 0, 1, 1}));
        // The drawn rect is truncated to 100 wide, but the text size keeps the measured 100.7.
        EXPECT_EQ(record->textSize, narrow.size);
    }
    // With this draw type the layout makes no record, and callers have to cope with nullptr.
    layout->setDrawType(3);
    EXPECT_EQ(layout->calLyricLineRect(narrow, LineAlignment::Left, 0, 1, true, 1, 0), nullptr);
}

TEST_F(LyricLayoutTest, SungFractionWalksTheWords) {
    struct Case {
        const char* what;
        LineWordInfo line;
        std::int64_t tick;
        double fraction;
        PlayType type;
    };
    // The fraction is the width of the finished words plus the elapsed share of the current one,
    // over the line's width. At 1500 that is (40 + 0.5 x 60) / 100 = 0.7. Words that add up to
    // less than the line, 123 of 123.4, never reach 1, so such a line stays Playing. A word of no
    // duration counts nothing at its own begin and its whole width afterwards, and in a gap the
    // fraction rests at the end of the last word.
    const Case cases[] = {
        {"mid second word", measured(100, {{0, 1000, 40, "a"}, {1000, 1000, 60, "b"}}), 1500, 0.7, PlayType::Playing},
        {"every word over", measured(123.4, {{0, 100, 61, "a"}, {100, 100, 62, "b"}}), 5000, 123 / 123.4,
         PlayType::Playing},
        {"fully sung", measured(100, {{0, 100, 100, "a"}}), 100, 1, PlayType::Played},
        {"before the line", measured(100, {{0, 100, 100, "a"}}), -1, 0, PlayType::NotReached},
        {"word of no duration under way", measured(100, {{0, 0, 30, "a"}, {10, 90, 70, "b"}}), 0, 0,
         PlayType::NotReached},
        {"word of no duration passed", measured(100, {{0, 0, 30, "a"}, {10, 90, 70, "b"}}), 5, 0.3, PlayType::Playing},
        {"gap before a word", measured(100, {{0, 100, 50, "a"}, {300, 100, 50, "b"}}), 200, 0.5, PlayType::Playing},
    };
    const auto layout = std::make_shared<LayerLayout>();
    use(layout);
    for (const Case& c : cases) {
        const DrawInfo* record = layout->calLyricLineRect(c.line, LineAlignment::Left, 0, 1, true, 1, c.tick);
        ASSERT_NE(record, nullptr);
        EXPECT_DOUBLE_EQ(record->percent, c.fraction) << c.what;
        EXPECT_EQ(record->playType, c.type) << c.what;
    }
}

TEST_F(LyricLayoutTest, OneLineLayoutStacksTheShownTypesAroundTheMiddleFirstOnTop) {
    const auto layout = std::make_shared<OneLineLayerLayout>();
    layout->setLineSpace(4);
    use(layout);
    // The words' begins are relative to the line, which starts at 1000: tick 2500 is 1500 into it,
    // halfway through the second word.
    ASSERT_TRUE(view->setLyrics(
        lyrics({line(1000, 2000, {{0, 1000, "aaaa"}, {1000, 1000, "bbbbbb"}})}, {plat::Value(plat::Array{"译文"})}),
        {0, 1}));
    view->setPlayingTick(2500);
    const DrawInfo* key = recordOf(*view, 0, 0);
    const DrawInfo* translation = recordOf(*view, 0, 1);
    ASSERT_TRUE(key && translation);
    const double h0 = height(0);
    // Two rows of 20 give round(50.5 - 4 - 20) = 27 for the translation, and y grows upward, so
    // the key line sits above it at 27 + 20 + 4 = 51.
    const double bottom = std::round(101.0 / 2 - 4 - 0.5 * 2 * h0);
    EXPECT_EQ(translation->rect.origin.y, bottom);
    EXPECT_EQ(key->rect.origin.y, bottom + height(0, 1) + 4);
    EXPECT_EQ(key->rect.origin.x, 150) << "centred by default";
    EXPECT_DOUBLE_EQ(key->percent, 0.7);
    EXPECT_EQ(key->playType, PlayType::Playing);

    layout->setLineLayoutType(LineAlignment::Right);
    view->refreshLyric();
    // The translation has two characters, so it is 20 wide.
    EXPECT_EQ(recordOf(*view, 0, 1)->rect.origin.x, 400 - 20);
    view->setPlayingTick(9000);
    EXPECT_EQ(drawnLines(*view), (std::vector<std::int64_t>{0, 0})) << "the last line stays after the end";
}

class DoubleLayoutTest : public LyricLayoutTest {
protected:
    // The layout member is initialised before this body runs, and the base class has already made
    // the view. The layout is told its view separately from being installed in it, which lets
    // tests take that link away again while the view goes on using the layout.
    DoubleLayoutTest() {
        layout->setLyricView(view);
        use(layout);
    }
    std::shared_ptr<DoubleLayerLayout> layout = std::make_shared<DoubleLayerLayout>();
};

/// Lines of 1000 ms; a begin listed in `longPauses` follows a pause of 6000 ms.
plat::Value evenLines(int count, std::vector<int> longPauses = {}) {
    plat::Array lines;
    std::int64_t begin = 0;
    for (int n = 0; n < count; ++n) {
        if (std::find(longPauses.begin(), longPauses.end(), n) != longPauses.end()) begin += 6000;
        lines.push_back(line(begin, 1000, {{0, 1000, "line" + std::to_string(n)}}));
        begin += 1000;
    }
    return lyrics(std::move(lines));
}

TEST_F(DoubleLayoutTest, RowsAlternateAndStartAgainAfterEachHint) {
    view->setShowHint(true);
    ASSERT_TRUE(view->setLyrics(evenLines(5), {0}));
    for (int n = 0; n < 5; ++n) EXPECT_EQ(layout->isSecondLine(n), n % 2 == 0) << n;
    EXPECT_FALSE(layout->isSecondLine(-1));
    ASSERT_TRUE(view->setLyrics(evenLines(6, {3}), {0}));
    const bool expected[] = {true, false, true, true, false, true};
    for (int n = 0; n < 6; ++n) EXPECT_EQ(layout->isSecondLine(n), expected[n]) << n;
}

TEST_F(DoubleLayoutTest, OtherRowShowsTheNextLineOrThePreviousAtTheEnd) {
    ASSERT_TRUE(view->setLyrics(evenLines(3), {0}));
    const std::pair<std::int64_t, std::vector<std::int64_t>> cases[] = {
        {500, {1, 0}}, {1500, {2, 1}}, {2500, {1, 2}}, {99999, {1, 2}}};
    for (const auto& [tick, lines] : cases) {
        view->setPlayingTick(tick);
        EXPECT_EQ(drawnLines(*view), lines) << "tick " << tick;
    }
    // In a short pause the next line shows beside the one after the pause.
    ASSERT_TRUE(view->setLyrics(
        lyrics({plainLine(0, 1000, "a"), plainLine(3000, 1000, "b"), plainLine(4000, 1000, "c")}), {0}));
    view->setPlayingTick(2000);
    EXPECT_EQ(drawnLines(*view), (std::vector<std::int64_t>{2, 1}));
}

TEST_F(DoubleLayoutTest, TwoSecondRowLinesDoNotShareTheRow) {
    view->setShowHint(true);
    // Line 1 follows a long pause, so it starts the second row again.
    ASSERT_TRUE(view->setLyrics(evenLines(2, {1}), {0}));
    view->setPlayingTick(500);
    EXPECT_EQ(drawnLines(*view), (std::vector<std::int64_t>{0}));
}

TEST_F(DoubleLayoutTest, HintCountsDownAboveTheLineAfterALongPause) {
    view->setShowHint(true);
    ASSERT_TRUE(view->setLyrics(lyrics({plainLine(0, 1000, "first"), plainLine(8000, 1000, "after")}), {0}));
    // The line starts at 8000. One character shows for each whole second left, plus one, up to
    // five: at 5500, 2500 ms are left, which gives 3; at 7000, exactly 1000 ms still give 2.
    const std::pair<std::int64_t, int> cases[] = {{3000, 5}, {4000, 5}, {5500, 3}, {7000, 2}, {7500, 1}, {7999, 1}};
    for (const auto& [tick, shown] : cases) {
        view->setPlayingTick(tick);
        const DrawInfo* hint = recordOf(*view, kHintLine);
        ASSERT_NE(hint, nullptr) << tick;
        EXPECT_EQ(hint->text, "●●●●●");
        // The full text is five characters and 50 wide. The record narrows both the visible share
        // of the content and the rect, so for 3 shown these are 0.6 and 30.
        EXPECT_DOUBLE_EQ(hint->contentRect.size.width, shown / 5.0) << tick;
        EXPECT_EQ(hint->rect.size.width, std::trunc(50.0 * shown / 5)) << tick;
        EXPECT_EQ(hint->rect.origin.x, 0) << "left";
        // The gap under the hint is 1.2 times the font size of 20; the long constant is the float
        // 1.2 widened to double.
        EXPECT_DOUBLE_EQ(hint->rect.origin.y, hint->rect.size.height + 1.2000000476837158 * 20) << tick;
        EXPECT_EQ(hint->percent, 1);
        EXPECT_EQ(drawnLines(*view), (std::vector<std::int64_t>{kHintLine, 1})) << "only the hint and its line";
    }
    // The line keeps its kind while it plays; its hint shows no character.
    view->setPlayingTick(8500);
    ASSERT_NE(recordOf(*view, kHintLine), nullptr);
    // The record is still there with an empty rect, so its presence alone does not mean that a
    // hint is visible.
    EXPECT_EQ(recordOf(*view, kHintLine)->rect.size.width, 0);
    EXPECT_EQ(recordOf(*view, kHintLine)->contentRect.size.width, 0);

    // Only the layout's link to the view is cut; the view still runs the layout, which now has no
    // font size for the gap.
    layout->setLyricView(nullptr);
    view->setPlayingTick(5500);
    const DrawInfo* hint = recordOf(*view, kHintLine);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->rect.origin.y, hint->rect.size.height) << "no font size without a view";
}

TEST_F(DoubleLayoutTest, RowBaseFollowsTheVerticalScheme) {
    ASSERT_TRUE(view->setLyrics(evenLines(2), {0}));
    const double h = height(0);
    const double whole = 101;
    // Half of 101 is truncated before the row height is taken off.
    const double half = 50;
    using enum DoubleLayerLayout::RowPlacement;
    struct Case {
        DoubleLayerLayout::RowPlacement verType;
        double second;
        double first;
    };
    // With h = 20 the bases for second and first row are 0 and 81, 50 and 30, 30 and 81, and 42
    // and 62.
    const Case cases[] = {
        {Edges, 0, whole - h}, {Middle, half, half - h}, {UpperHalf, half - h, whole - h}, {NearBottom, 42, 42 + 20}};
    for (const Case& c : cases) {
        layout->setVerType(c.verType);
        view->setPlayingTick(1500);  // line 1 (first row) and line 0 (second row)
        // The tick is the same in each round, so the refresh asks for a pass with the new
        // placement.
        view->refreshLyric();
        const int scheme = static_cast<int>(c.verType);
        ASSERT_TRUE(recordOf(*view, 0) && recordOf(*view, 1)) << scheme;
        EXPECT_EQ(recordOf(*view, 0)->rect.origin.y, std::trunc(c.second)) << scheme;
        // A first-row line is placed one line height above its base: for Edges, 81 + 20 = 101.
        EXPECT_EQ(recordOf(*view, 1)->rect.origin.y, std::trunc(c.first) + std::trunc(h)) << scheme;
    }
    layout->setVerType(NearBottom);
    layout->setLyricView(nullptr);
    view->refreshLyric();
    EXPECT_EQ(recordOf(*view, 1)->rect.origin.y, 62 + std::trunc(h)) << "62 without a font size";
}

TEST_F(DoubleLayoutTest, RowAlignmentsFollowTheType) {
    ASSERT_TRUE(view->setLyrics(evenLines(2), {0}));
    view->setPlayingTick(1500);
    const double width = 50;  // "line0", "line1"
    const double right = 400 - width;
    const double centre = (400 - width) / 2;
    struct Case {
        std::int64_t type;
        double second;
        double first;
    };
    // Type, then x of the second row, then x of the first: 350 is right and 175 centred for a 50
    // wide line. Types 3 and 4 put the rows on opposite sides, and an unknown type such as 9 puts
    // both at the left.
    const Case cases[] = {{0, 0, 0}, {1, right, right}, {2, centre, centre}, {3, right, 0}, {4, 0, right}, {9, 0, 0}};
    for (const Case& c : cases) {
        layout->setType(static_cast<DoubleLayerLayout::RowAlignment>(c.type));
        view->refreshLyric();
        EXPECT_EQ(recordOf(*view, 0)->rect.origin.x, c.second) << c.type;
        EXPECT_EQ(recordOf(*view, 1)->rect.origin.x, c.first) << c.type;
    }
}

TEST_F(DoubleLayoutTest, SingleKeyLineIsCentredWhateverTheScheme) {
    ASSERT_TRUE(view->setLyrics(evenLines(1), {0}));
    const double h = height(0);
    for (std::uint64_t verType = 0; verType < 4; ++verType) {
        layout->setVerType(static_cast<DoubleLayerLayout::RowPlacement>(verType));
        layout->setType(DoubleLayerLayout::RowAlignment::SecondLeft);
        // A different tick each round, still within the line's 1000 ms, brings a new pass without
        // a refresh.
        view->setPlayingTick(500 + static_cast<std::int64_t>(verType));
        const DrawInfo* only = recordOf(*view, 0);
        ASSERT_NE(only, nullptr);
        // Neither the placement nor the SecondLeft alignment counts for a lone line: x is (400 -
        // 50) / 2 and y is trunc(50.5 - 10) = 40.
        EXPECT_EQ(only->rect.origin.x, 175) << verType;
        EXPECT_EQ(only->rect.origin.y, std::trunc(101.0 / 2 - 0.5 * h)) << verType;
        EXPECT_EQ(drawnLines(*view), std::vector<std::int64_t>{0});
    }
}

}  // namespace lyric_layout_test
