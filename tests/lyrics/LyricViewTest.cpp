// The lyric control with real layouts, measuring through the kit's text
// hooks so that widths are exact.

#include "LyricViewKit.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/view/DoubleLayerLayout.h"
#include "lyrics/view/LyricSeekTick.h"
#include "lyrics/view/LyricTime.h"
#include "lyrics/view/OneLineLayerLayout.h"
#include "platform/graphics/Font.h"
#include "platform/layer/Layer.h"
#include "platform/view/Event.h"
#include "player/playback/PlayingInfo.h"
#include "support/ProgramViewContext.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace lyric_view_test {

using viewkit::line;
using viewkit::lyrics;
using viewkit::plainLine;

/// A one-line layout that counts its passes and the mouse and seek calls
/// the view hands it.
class CountingLayout : public OneLineLayerLayout {
public:
    // Counts and then runs the real pass, so the tests can check both how often the view asks for
    // one and what it draws.
    void updateLayout() override {
        ++passes;
        OneLineLayerLayout::updateLayout();
    }
    // These overrides replace the base behaviour and just take notes, so a call recorded here
    // proves that the view passed it on and nothing more.
    void clearLayout() override { ++clears; }
    void lyricSeek() override { ++seeks; }
    void lyricRollback() override { ++rollbacks; }
    void mouseDown(const plat::Event&) override { calls.push_back("down"); }
    void mouseUp(const plat::Event&) override { calls.push_back("up"); }
    void mouseMove(const plat::Event&) override { calls.push_back("move"); }
    void mouseDragged(const plat::Event&) override { calls.push_back("dragged"); }
    void scrollWheel(const plat::Event&) override { calls.push_back("wheel"); }

    int passes = 0;
    int clears = 0;
    int seeks = 0;
    int rollbacks = 0;
    std::vector<std::string> calls;
};

/// Three key lines: 1000–3000, 3000–4000, and after a pause 6000–7000.
plat::Value threeLines() {
    // The second line starts exactly where the first ends, which tests the boundary at 3000, and
    // nothing is sung between 4000 and 6000. That pause of 2000 ms is shorter than the default
    // hint needs.
    return lyrics({line(1000, 2000, {{0, 1000, "one "}, {1000, 1000, "two"}}), line(3000, 1000, {{0, 1000, "three"}}),
                   line(6000, 1000, {{0, 1000, "four"}})});
}

// widths is declared before the view so that its measure hook is in place when the view is made
// and goes away after it, members being destroyed in reverse order.
class LyricViewTest : public ::testing::Test {
protected:
    LyricViewTest() { view->setLayerLayout(layout); }

    viewkit::ScopedTextWidths widths;
    std::shared_ptr<LyricView> view = viewkit::makeView({400, 100});
    std::shared_ptr<CountingLayout> layout = std::make_shared<CountingLayout>();
};

TEST_F(LyricViewTest, StartsWithTheDefaultsAndItsMainLayerTiedToTheView) {
    // A view of its own is needed, since the fixture's already has styles and a layout and no
    // longer shows the defaults.
    auto fresh = LyricView::create({0, 0, 300, 80}, test::programViewContext());
    EXPECT_EQ(fresh->hintText(), "●●●●●");
    EXPECT_FALSE(fresh->showHint());
    EXPECT_TRUE(fresh->showSpaceLine());
    EXPECT_FALSE(fresh->showLyricInfo());
    EXPECT_FALSE(fresh->showingTips());
    EXPECT_FALSE(fresh->transparentHitTest());
    EXPECT_FALSE(fresh->hitTestMouseDownToSuperView());
    EXPECT_FALSE(fresh->attributeChange());
    EXPECT_EQ(fresh->fontSize(), -1);
    EXPECT_EQ(fresh->playingTick(), 0);
    EXPECT_EQ(fresh->lyricOffset(), 0);
    EXPECT_EQ(fresh->lyricsCount(), 0u);
    EXPECT_TRUE(fresh->acceptsFirstMouse({}));
    EXPECT_EQ(fresh->getLine(500).line, -1) << "a line without lyric";

    const auto& main = fresh->mainLayer();
    EXPECT_EQ(main->name(), "lyricView.mainLayer");
    EXPECT_TRUE(main->masksToBounds());
    EXPECT_EQ(main->zPosition(), -8888.0);
    EXPECT_EQ(main->superlayer(), fresh->layer());
    ASSERT_EQ(main->constraints().size(), 4u);
    // Each of the four constraints ties one attribute to the same attribute of the superlayer.
    // Together they make the main layer fill the view, which the frame checked after the layout
    // confirms.
    for (const auto& constraint : main->constraints()) {
        EXPECT_EQ(constraint.sourceName, "superlayer");
        EXPECT_EQ(constraint.sourceAttribute, constraint.attribute);
    }
    fresh->layer()->layoutIfNeeded();
    EXPECT_EQ(main->frame(), (plat::Rect{0, 0, 300, 80}));

    const auto area = fresh->trackingArea();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->options(), plat::kTrackingCursorUpdate | plat::kTrackingActiveInActiveApp);
    fresh->setFrame({0, 0, 500, 90});
    // The old area is replaced and not added to: a different object, still just one in the list,
    // and with the new size.
    fresh->updateTrackingAreas();
    EXPECT_NE(fresh->trackingArea(), area);
    ASSERT_EQ(fresh->trackingAreas().size(), 1u);
    EXPECT_EQ(fresh->trackingAreas()[0]->rect(), (plat::Rect{0, 0, 500, 90}));

    // main is a reference into the view, so it would dangle once the view is reset. The copy keeps
    // the layer alive to be looked at afterwards.
    const auto kept = main;
    fresh.reset();
    EXPECT_EQ(kept->superlayer(), nullptr) << "the main layer stayed in the gone view's layer";
}

TEST_F(LyricViewTest, AcceptsLyricsWhoseKeyLinesAreLinesAndRefusesTheRestUnchanged) {
    ASSERT_TRUE(view->setLyrics(threeLines(), {0}));
    EXPECT_EQ(view->dragPlayingTick(), -1);
    struct Case {
        const char* what;
        plat::Value lyrics;
        bool accepted;
    };
    // Built by hand because the lyrics() helper always writes a "0" entry, and these two
    // dictionaries must lack it.
    plat::Dictionary onlyTranslation;
    onlyTranslation.set("1", plat::Value(plat::Array{plat::Value(plat::Array{plat::Value("译")})}));
    plat::Dictionary onlyPronunciation;
    onlyPronunciation.set("2", plat::Value(plat::Array{plainLine(0, 1000, "yin")}));
    // Without key lines a pronunciation is enough but a translation is not. Where key lines exist,
    // a single bad one refuses the whole lyric, even behind a good one. Times are not judged, so
    // -1 passes.
    const Case cases[] = {
        {"no dictionary", plat::Value(), false},
        {"only type 1", plat::Value(onlyTranslation), false},
        {"a key line of two elements", lyrics({plainLine(0, 10, "a"), plat::Value(plat::Array{0, 10})}), false},
        {"a key line that is no list", lyrics({plat::Value("text")}), false},
        {"only type 2", plat::Value(onlyPronunciation), true},
        {"untimed lines", lyrics({plainLine(-1, -1, "x")}), true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(view->setLyrics(threeLines(), {0}));
        // The orders passed here differ from the {0} set just before. Finding {0} afterwards shows
        // that a refused lyric does not leave its orders behind either.
        EXPECT_EQ(view->setLyrics(c.lyrics, {0, 2}), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(view->lyricTexts(), threeLines()) << c.what;
            EXPECT_EQ(view->drawOrders(), std::vector<std::int64_t>{0}) << c.what;
            EXPECT_EQ(view->getLyricTextCount(), 3u) << c.what;
        }
    }
    // The playing line is looked up among the key lines alone, so it is -1 here, while measuring
    // goes by the types to be drawn and still finds the pronunciation.
    ASSERT_TRUE(view->setLyrics(plat::Value(onlyPronunciation), {2}));
    EXPECT_EQ(view->getLyricTextCount(), 0u);
    EXPECT_EQ(view->getPlayingLine().line, -1) << "no key lines, no line plays";
    EXPECT_EQ(view->getLineWord(0).size(), 1u) << "the pronunciation is still measured";
}

TEST_F(LyricViewTest, TipsLyricIsOneLineWithOneWordCoveringIt) {
    // The word repeats the line's text, begins at offset 0 and has the line's full duration,
    // giving [0, 10000, text, [[0, 10000, text]]]. Code that reads a tip's text or duration relies
    // on these positions.
    const plat::Array tip = LyricView::formatTipsLyric("暂无歌词", 10000);
    const plat::Value word(plat::Array{0, 10000, "暂无歌词"});
    EXPECT_EQ(plat::Value(tip),
              plat::Value(plat::Array{plat::Value(plat::Array{0, 10000, "暂无歌词", plat::Array{word}})}));
}

TEST_F(LyricViewTest, ClearForgetsLinesTickAndOffsetButKeepsTheSeekHold) {
    ASSERT_TRUE(view->setLyrics(lyrics({line(0, 1000, {{0, 1000, "a"}})}, {plat::Value(plat::Array{"译"})}), {0, 1}));
    EXPECT_EQ(view->lyricsCount(), 2u);
    view->setLyricOffset(300);
    // No target is set, so this just moves the tick and sets the hold. Both become 50000, and the
    // checks below tell them apart: clear() returns the tick to 0 and leaves the hold alone.
    view->seek(50000);
    const int clears = layout->clears;
    view->clear();
    EXPECT_EQ(view->lyricsCount(), 0u);
    EXPECT_EQ(view->playingTick(), 0);
    EXPECT_EQ(view->lyricOffset(), 0);
    EXPECT_EQ(view->dragPlayingTick(), 50000);
    EXPECT_EQ(layout->clears, clears + 1);
    EXPECT_TRUE(view->getLineWord(0).empty());
}

TEST_F(LyricViewTest, LineForATick) {
    ASSERT_TRUE(view->setLyrics(threeLines(), {0}));
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-500, 0}, {0, 0},    {999, 0},  {1000, 0}, {2999, 0}, {3000, 1},
        {3999, 1}, {4000, 2}, {5999, 2}, {6000, 2}, {9000, 2}, {std::numeric_limits<std::int64_t>::max(), 2},
    };
    for (const auto& [tick, expected] : cases) EXPECT_EQ(view->getLine(tick).line, expected) << "tick " << tick;
}

TEST_F(LyricViewTest, PlayingLineTextIsTheKeyLineAtTheTickWithOffsetOrTheTip) {
    EXPECT_EQ(view->playingLineText(), "") << "no lines";
    ASSERT_TRUE(view->setLyrics(lyrics({plainLine(1000, 2000, "first"), plainLine(3000, 1000, "second")}), {0}));
    // Tick and offset are added before the line is looked up: 2500 + 600 = 3100 is in the second
    // line, and 3500 - 1000 = 2500 is back in the first.
    const std::tuple<std::int64_t, std::int64_t, const char*> cases[] = {
        {0, 0, "first"},
        {3000, 0, "second"},
        {2500, 600, "second"},
        {3500, -1000, "first"},
    };
    for (const auto& [tick, offset, text] : cases) {
        view->setLyricOffset(offset);
        view->setPlayingTick(tick);
        EXPECT_EQ(view->playingLineText(), text) << tick << " " << offset;
    }
    // The tick and offset of the last case are still set. A tip has a single line, so its text is
    // found whatever they are.
    ASSERT_TRUE(view->setLyrics(plat::Value{{"0", plat::Value(LyricView::formatTipsLyric("tip", 10000))}}, {0}));
    EXPECT_EQ(view->playingLineText(), "tip");
}

TEST_F(LyricViewTest, TickTakingRedrawsOnZeroSkipsRepeatsAndHoldsAfterASeek) {
    ASSERT_TRUE(view->setLyrics(threeLines(), {0}));
    int passes = layout->passes;
    // The tick is already 0, so both calls repeat the current value and still redraw. For 1500
    // below, the first call draws and the second is dropped, which makes three passes in all.
    view->setPlayingTick(0);
    view->setPlayingTick(0);
    EXPECT_EQ(layout->passes, passes + 2) << "tick 0 always redraws";
    view->setPlayingTick(1500);
    view->setPlayingTick(1500);
    EXPECT_EQ(layout->passes, passes + 3) << "a repeated tick redrew";

    view->seek(60000);
    EXPECT_EQ(layout->passes, passes + 3) << "seek drew";
    EXPECT_EQ(view->playingTick(), 60000);
    // After a jump the player may still send ticks from just before the new place. Taking them
    // would make the lyric leap back, so they are dropped while the hold lasts.
    for (const std::int64_t stale : {58000, 59000}) {
        view->setPlayingTick(stale);
        EXPECT_EQ(view->playingTick(), 60000) << stale;
        EXPECT_EQ(view->dragPlayingTick(), 60000) << stale;
    }
    passes = layout->passes;
    // Equal to the tick already shown, so there is nothing to redraw. The next tick, 61000, lies
    // past the hold; it is taken, and the hold returns to -1, its value for "none".
    view->setPlayingTick(60000);
    EXPECT_EQ(layout->passes, passes) << "the held tick again changed something";
    view->setPlayingTick(61000);
    EXPECT_EQ(view->playingTick(), 61000);
    EXPECT_EQ(view->dragPlayingTick(), -1);
}

TEST_F(LyricViewTest, TickWithOffsetNeverGoesBelowZeroOrWraps) {
    // 1000 - 3000 would be -2000 and is raised to 0, while 1000 + 250 passes unchanged.
    view->setPlayingTick(1000);
    view->setLyricOffset(-3000);
    EXPECT_EQ(view->getPlayTickWithOffset(), 0);
    view->setLyricOffset(250);
    EXPECT_EQ(view->getPlayTickWithOffset(), 1250);
    EXPECT_EQ(view->getLyricDeltaOffset(), 250);
    // 1000 plus the largest value would wrap to a negative number, which the floor at 0 would then
    // hide as the start of the song. The sum must stop at the largest value. Below, -5 plus the
    // smallest value tests the other end, where wrapping would give a huge positive tick.
    view->setLyricOffset(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(view->getPlayTickWithOffset(), std::numeric_limits<std::int64_t>::max());
    view->setPlayingTick(-5);
    view->setLyricOffset(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(view->getPlayTickWithOffset(), 0);
}

TEST_F(LyricViewTest, WordWidthsAreDifferencesOfTruncatedPrefixWidths) {
    // The listed texts are prefixes of the line, cut to 10, 20 and 31. The words get the
    // differences, 10, 10 and 11, which add up to the line's width of 31. Measured alone, "cd" is
    // not listed and would be 20 wide, so the expected numbers also prove that prefixes are
    // measured.
    widths.set("ab", 10.6);
    widths.set("abcd", 20.2);
    widths.set("abcdef", 31.9);
    ASSERT_TRUE(view->setLyrics(lyrics({line(0, 900, {{0, 300, "ab"}, {300, 300, "cd"}, {600, 300, "ef"}})}), {0}));
    const auto& infos = view->getLineWord(0);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(viewkit::wordWidths(infos[0]), (std::vector<double>{10, 10, 11}));
    EXPECT_EQ(infos[0].size.width, 31) << "the provider truncates the line's width";
    EXPECT_EQ(infos[0].word, "abcdef");
    EXPECT_EQ(infos[0].keyWords[2].begin, 600u);
    EXPECT_EQ(infos[0].line, 0);
}

TEST_F(LyricViewTest, TranslationIsCutIntoComposedCharactersOfEqualDuration) {
    // "é" written as e and a combining accent is one character of two units.
    const plat::Array translation{plat::Value(plat::Array{"ab"}), plat::Value(plat::Array{"e\xcc\x81z"}),
                                  plat::Value(plat::Array{"xy"})};
    // The three key lines differ in how their time relates to their words: the first two are
    // filled by one word, while the third lasts 4000 ms with words that end after 300.
    ASSERT_TRUE(view->setLyrics(lyrics({line(1000, 1000, {{0, 1000, "key"}}), line(2000, 900, {{0, 900, "key2"}}),
                                        line(3000, 4000, {{0, 100, "a"}, {100, 200, "b"}})},
                                       translation),
                                {0, 1}));
    const auto& first = view->getLineWord(0);
    ASSERT_EQ(first.size(), 2u);
    // Entries follow the draw orders {0, 1}, so index 1 is the translation. It has no times of its
    // own: begin and duration come from the key line, and 1000 ms over two characters gives 500
    // each.
    const LineWordInfo& ab = first[1];
    EXPECT_EQ(ab.begin, 1000);
    EXPECT_EQ(ab.duration, 1000);
    ASSERT_EQ(ab.keyWords.size(), 2u);
    EXPECT_EQ(ab.keyWords[0].begin, 0u);
    EXPECT_EQ(ab.keyWords[0].duration, 500u);
    EXPECT_EQ(ab.keyWords[1].begin, 500u);
    EXPECT_EQ(ab.keyWords[1].duration, 500u);

    const auto& second = view->getLineWord(1);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_EQ(second[1].keyWords.size(), 2u) << "the accent split from its letter";
    EXPECT_EQ(second[1].keyWords[0].word, "e\xcc\x81");
    // The step is worked out from UTF-16 units, 900 / 3 = 300, while the cutting goes by composed
    // characters. The accented letter has two units but takes one step, so "z" begins at 300.
    EXPECT_EQ(second[1].keyWords[0].duration, 300u) << "900 ms over three UTF-16 units";
    EXPECT_EQ(second[1].keyWords[1].begin, 300u);

    // The last translation line lasts as long as its key line's words.
    const auto& last = view->getLineWord(2);
    ASSERT_EQ(last.size(), 2u);
    // The words end at 100 + 200 = 300, so the line's own 4000 ms are not used. Two characters
    // share the 300, and the second begins at 150.
    EXPECT_EQ(last[1].duration, 300);
    EXPECT_EQ(last[1].keyWords[1].begin, 150u);
}

TEST_F(LyricViewTest, MissingOrMalformedEntriesOfOtherTypesMeasureAsEmptyOrNothing) {
    // The translation lacks line 1; the pronunciation of line 1 is the
    // language tag's raw entry, not a line.
    const plat::Array translation{plat::Value(plat::Array{"译"})};
    const plat::Array pronunciation{plainLine(0, 1000, "yin"), plat::Value(plat::Array{"raw", "tag", "entry"})};
    ASSERT_TRUE(view->setLyrics(
        lyrics({line(0, 1000, {{0, 1000, "a"}}), line(1000, 1000, {{0, 1000, "b"}})}, translation, pronunciation),
        {0, 1, 2}));
    const auto& infos = view->getLineWord(1);
    // The two gaps are treated differently. A translation that does not reach this line still
    // gives an empty entry with the key line's begin, while an entry that is not a line gives none
    // at all. Code must therefore not take the index in this list for the lyric type.
    ASSERT_EQ(infos.size(), 2u) << "key line and empty translation, no pronunciation";
    EXPECT_EQ(infos[0].word, "b");
    EXPECT_EQ(infos[1].word, "");
    EXPECT_EQ(infos[1].begin, 1000);
    EXPECT_TRUE(infos[1].keyWords.empty());
    EXPECT_EQ(view->getLineWord(0).size(), 3u);
    // The line numbers on either side of the lyric give an empty list, so callers may ask without
    // checking the range first.
    EXPECT_TRUE(view->getLineWord(2).empty()) << "past the last line";
    EXPECT_TRUE(view->getLineWord(-3).empty());
}

TEST_F(LyricViewTest, BlankLinesLeftOutOnlyForTheirOwnType) {
    view->setShowSpaceLine(false);
    // Spaces count as blank. The translation entry is dropped while the key line of the same
    // number stays.
    const plat::Array translation{plat::Value(plat::Array{"   "})};
    ASSERT_TRUE(view->setLyrics(lyrics({line(0, 1000, {{0, 1000, "sung"}})}, translation), {0, 1}));
    const auto& infos = view->getLineWord(0);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].word, "sung");
    view->setShowSpaceLine(true);
    EXPECT_EQ(view->getLineWord(0).size(), 2u) << "the cache kept the old choice";
}

TEST_F(LyricViewTest, MeasuredLinesAreCachedUntilLinesOrStylesChange) {
    ASSERT_TRUE(view->setLyrics(threeLines(), {0}));
    view->getLineWord(0);
    const int measured = widths.measured();
    view->getLineWord(0);
    view->setPlayingTick(2500);
    EXPECT_EQ(widths.measured(), measured) << "a cached line was measured again";

    // The very same styles are set again, and the cached widths are still dropped: the view does
    // not compare old with new. The same holds for setting equal lyrics again further down.
    view->setDrawStyles(view->imageProvider().getStyles("nodraw"), "nodraw");
    view->getLineWord(0);
    EXPECT_GT(widths.measured(), measured);

    const int restyled = widths.measured();
    ASSERT_TRUE(view->setLyrics(threeLines(), {0}));
    view->getLineWord(0);
    EXPECT_GT(widths.measured(), restyled);
}

TEST_F(LyricViewTest, HintIsDueAfterAPauseAsLongAsTheHintText) {
    view->setShowHint(true);
    struct Case {
        std::int64_t begin;
        std::int64_t offset;
        LineKind kind;
    };
    // The first line counts its pause from 0; the offset comes off it.
    const Case cases[] = {
        {5000, 0, LineKind::AfterHint},  {4999, 0, LineKind::Ordinary},      {5200, 200, LineKind::AfterHint},
        {5200, 300, LineKind::Ordinary}, {4000, -1000, LineKind::AfterHint},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(view->setLyrics(lyrics({plainLine(c.begin, 100, "x")}), {0}));
        view->setLyricOffset(c.offset);
        EXPECT_EQ(view->getLineInfo(0).kind, c.kind) << c.begin << " offset " << c.offset;
    }
    // A later line counts its pause from the end of the one before: 6000 - 1000 = 5000 for "b",
    // and 11499 - 6500 = 4999 for "c", one short of the limit.
    ASSERT_TRUE(
        view->setLyrics(lyrics({plainLine(0, 1000, "a"), plainLine(6000, 500, "b"), plainLine(11499, 1, "c")}), {0}));
    view->setLyricOffset(0);
    EXPECT_EQ(view->getLineInfo(1).kind, LineKind::AfterHint) << "pause of exactly 5000 ms";
    EXPECT_EQ(view->getLineInfo(2).kind, LineKind::Ordinary) << "pause of 4999 ms";
    // Tick 4000 lies in the pause, so the coming line is returned, already marked as following a
    // hint.
    EXPECT_EQ(view->getLine(4000), (LineInfo{1, LineKind::AfterHint}));

    view->setShowHint(false);
    EXPECT_EQ(view->getLineInfo(1).kind, LineKind::Ordinary);
    view->setShowHint(true);
    // An empty text switches the hint off just as the option does, although a length of 0 would
    // otherwise make every pause long enough.
    view->setHintText("");
    EXPECT_EQ(view->getLineInfo(1).kind, LineKind::Ordinary);
    view->setHintText("●●");
    EXPECT_EQ(view->getLineInfo(2).kind, LineKind::AfterHint) << "two characters ask for 2000 ms";
}

TEST_F(LyricViewTest, HintLineExistsOnlyOnceLineZeroIsMeasured) {
    EXPECT_TRUE(view->getLineWord(kHintLine).empty());
    ASSERT_TRUE(view->setLyrics(threeLines(), {0}));
    const auto& hint = view->getLineWord(kHintLine);
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_EQ(hint[0].word, "●●●●●");
    EXPECT_EQ(hint[0].line, kHintLine);
    EXPECT_EQ(hint[0].begin, 9000);
    EXPECT_EQ(hint[0].duration, 5000);
    EXPECT_EQ(hint[0].size.width, 50);
    EXPECT_TRUE(hint[0].keyWords.empty());
}

TEST_F(LyricViewTest, UntimedLinesSaturateAndTheirFirstLinePlays) {
    plat::Array lines;
    for (const char* text : {"tip", "first", "second"}) {
        // Begin and duration are the largest unsigned value, which does not fit the view's signed
        // ticks. It must come out as the one untimed mark and not as -1 or a wrapped sum.
        lines.push_back(
            plat::Value(plat::Array{plat::Value(std::numeric_limits<std::uint64_t>::max()),
                                    plat::Value(std::numeric_limits<std::uint64_t>::max()), plat::Value(text)}));
    }
    // The hint is switched on so that the pause before an untimed line is really tested; otherwise
    // the line would be ordinary in any case.
    view->setShowHint(true);
    ASSERT_TRUE(view->setLyrics(lyrics(lines), {0}));
    for (const std::int64_t tick : {0, 5000, 400000}) {
        view->setPlayingTick(tick);
        EXPECT_EQ(view->getPlayingLine().line, 0) << tick;
    }
    EXPECT_EQ(view->getLineWord(1)[0].begin, lyrictime::kUntimed);
    EXPECT_EQ(view->getLineInfo(1).kind, LineKind::Ordinary) << "untimed end minus untimed begin";
    const auto& records = view->drawProvider().getUsefulInfos();
    // Just the playing line is drawn. With no time to measure against, its wipe stays at 0 and
    // NotReached, even after the tick of 400000 set last.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->text, "tip");
    EXPECT_EQ(records[0]->percent, 0);
    EXPECT_EQ(records[0]->playType, PlayType::NotReached);
}

TEST_F(LyricViewTest, DrawStylesSetTheFontSizeAndRedrawWithTheChange) {
    ASSERT_TRUE(view->setLyrics(threeLines(), {0}));
    EXPECT_EQ(view->fontSize(), 20);
    const int passes = layout->passes;
    // A style list with a colour alone replaces the whole "draw" entry, including its font, so the
    // size falls to 0 instead of keeping 20.
    view->setDrawStyles({std::make_shared<ColorLyricStyle>()}, "draw");
    EXPECT_EQ(view->fontSize(), 0) << "a draw style without font";
    EXPECT_EQ(layout->passes, passes + 1);
    EXPECT_FALSE(view->attributeChange()) << "the pass took the change";
    view->setDrawStyles({std::make_shared<FontLyricStyle>(plat::Font::systemFont(33))}, "nodraw");
    EXPECT_EQ(view->fontSize(), 0) << "only \"draw\" sets the font size";

    // Without a layout no pass runs, so the change waits for the next one.
    const auto bare = viewkit::makeView({200, 50});
    EXPECT_TRUE(bare->attributeChange());
}

TEST_F(LyricViewTest, LayoutAndFrameSizeTheImageCache) {
    // The cache's size comes from the layout in use: 4 for one line, 8 for two and 0 for the plain
    // base class.
    EXPECT_EQ(view->lyricImageCache().maxCacheCount(), 4u);
    view->setLayerLayout(std::make_shared<DoubleLayerLayout>());
    EXPECT_EQ(view->lyricImageCache().maxCacheCount(), 8u);
    view->setLayerLayout(std::make_shared<LayerLayout>());
    EXPECT_EQ(view->lyricImageCache().maxCacheCount(), 0u);
    EXPECT_EQ(view->layout()->delegate().get(), static_cast<LyricDelegate*>(view.get()));

    view->setLayerLayout(layout);
    ASSERT_TRUE(view->setLyrics(threeLines(), {0}));
    // Sets a size no layout here would choose. Finding 4 after the frame change proves that the
    // size was worked out again and had not merely stayed.
    view->lyricImageCache().setMaxCacheCount(1);
    const int passes = layout->passes;
    view->setFrame({0, 0, 500, 100});
    EXPECT_EQ(view->lyricImageCache().maxCacheCount(), 4u);
    EXPECT_EQ(layout->passes, passes + 1);
    EXPECT_EQ(view->hostSize(), (plat::Size{500, 100}));
}

TEST_F(LyricViewTest, SampleHeightNeedsAStyleName) {
    // The height is that of a fixed sample text in the measuring style, so it is known before any
    // lyric is set. Without a style name there is nothing to measure in, and the result is 0.
    EXPECT_EQ(view->calSampleHeight(), view->imageProvider().getWordSize("HelloPlimo", "nodraw").height);
    EXPECT_GT(view->calSampleHeight(), 0);
    view->setStyleNames({});
    EXPECT_EQ(view->calSampleHeight(), 0);
}

/// A seek target that answers the play selector and the seek action.
class SeekTarget : public plat::Responder {
public:
    // The two actions differ in what they carry: the play action comes with no sender, while the
    // seek action's sender is an object holding the tick. The cast gives null for any other
    // sender, which is then recorded under a text of its own.
    SeekTarget() {
        answerAction("playLyricTarget", [this](const plat::Object* sender) {
            calls.push_back("play");
            EXPECT_EQ(sender, nullptr);
        });
        answerAction("seekLyric:", [this](const plat::Object* sender) {
            const auto* picked = dynamic_cast<const LyricSeekTick*>(sender);
            calls.push_back(picked ? "seek " + std::to_string(picked->tick) : "seek without tick");
        });
    }
    std::vector<std::string> calls;
};

TEST_F(LyricViewTest, SeekHoldsTheTickAndReportsItThroughTheAction) {
    const auto target = std::make_shared<SeekTarget>();
    view->seek(1200);  // no target: no report, still held
    EXPECT_EQ(view->dragPlayingTick(), 1200);

    view->setTarget(target);
    view->setAction("seekLyric:");
    view->setActionOfPlay("playLyricTarget");
    // The play action goes out before the seek, and the order in the list checks it.
    view->seek(75000);
    EXPECT_EQ(target->calls, (std::vector<std::string>{"play", "seek 75000"}));

    target->calls.clear();
    view->setActionOfPlay("notAnswered");
    // The play selector is one the target does not answer, so it is skipped and the seek is still
    // reported. The negative tick is passed on and kept as it is; the floor at 0 belongs to the
    // sum with the offset, not to the seek.
    view->seek(-20);
    EXPECT_EQ(target->calls, (std::vector<std::string>{"seek -20"}));
    EXPECT_EQ(view->playingTick(), -20);

    // Ends the hold without waiting for a tick to pass it, and hands the call on to the layout.
    view->lyricRollback();
    EXPECT_EQ(view->dragPlayingTick(), -1);
    EXPECT_EQ(layout->rollbacks, 1);
}

class LyricViewHubTest : public LyricViewTest {
protected:
    // The shared hub reads its settings from a file in this test's temporary folder, so the
    // portrait values written below do not touch a user's own configuration.
    LyricViewHubTest() {
        AppNotifyCenter::shared().readConfigFile(settings_ / "config.plist",
                                                 DefaultConfig::defaultConfig(settings_ / "config.plist"));
    }
    // The hub outlives the test, so the current lyric is taken back. A plain-text model left in it
    // would block seeking in later tests.
    ~LyricViewHubTest() override { showLyric(nullptr); }

    // Stored without notice: the view looks up the current lyric when it needs it, so no listener
    // has to be told. A null model stands for "no lyric".
    static void showLyric(const std::shared_ptr<LyricModel>& model) {
        plat::Value answer{{"type", 4}};
        answer.set("model", model ? plat::Value(plat::ObjectRef(model)) : plat::Value::null());
        AppNotifyCenter::shared().updateValue(answer, "playLyric", HubValueKind::PlayAttribute, false);
    }
    // Locks the record because it is shared; the view reads this status when it decides about
    // drags and the wheel.
    static void setPlayStatus(std::uint64_t status) {
        const auto& record = PlayingInfo::shared();
        std::lock_guard lock(*record);
        record->playStatus = status;
    }
    static void portrait(int lyricType, int backgroundType) {
        AppNotifyCenter::shared().updateValue(
            plat::Value{{"PortraitLyricType", lyricType}, {"PortraitBackgroundType", backgroundType}}, "PortraitView",
            HubValueKind::Settings, false);
    }

    test::TempDir settings_;
};

TEST_F(LyricViewHubTest, LyricSeekGoesToTheLayoutUnlessTheLyricIsPlainText) {
    // Called without a tick, seek() ends in the layout's lyricSeek just as view->lyricSeek() does,
    // so both forms add to the same count. Type 2 blocks both of them, and type 1, also not the
    // timed type 0, lets them through.
    view->seek();
    EXPECT_EQ(layout->seeks, 1) << "no current lyric";
    showLyric(std::make_shared<LyricModel>(2, 0));
    view->lyricSeek();
    view->seek();
    EXPECT_EQ(layout->seeks, 1) << "a plain-text lyric was sought";
    showLyric(std::make_shared<LyricModel>(1, 0));
    view->lyricSeek();
    EXPECT_EQ(layout->seeks, 2);
}

/// Records what the view passes on to it.
class RecordingResponder : public plat::Responder {
public:
    void mouseDown(const plat::Event&) override { calls.push_back("down"); }
    void mouseUp(const plat::Event&) override { calls.push_back("up"); }
    void cursorUpdate(const plat::Event&) override { calls.push_back("cursor"); }
    std::vector<std::string> calls;
};

TEST_F(LyricViewHubTest, MouseGoesToTheLayoutOnlyWhenThePortraitSettingsAllow) {
    const auto outside = std::make_shared<RecordingResponder>();
    view->setOutSideResponder(outside);
    const plat::Event event;
    // Sends one of each kind, so the recorded lists show in a single comparison which of them were
    // passed on and in what order.
    const auto all = [&] {
        view->mouseDown(event);
        view->mouseMoved(event);
        view->mouseDragged(event);
        view->scrollWheel(event);
        view->mouseUp(event);
        view->cursorUpdate(event);
    };
    struct Case {
        int lyricType;
        int backgroundType;
        bool passes;
    };
    // A 1 in either setting opens the view to the mouse, while 2 with 0 does not. The two settings
    // are thus tried one at a time.
    for (const Case c : {Case{1, 0, true}, Case{0, 1, true}, Case{2, 0, false}}) {
        layout->calls.clear();
        outside->calls.clear();
        portrait(c.lyricType, c.backgroundType);
        all();
        const std::vector<std::string> routed =
            c.passes ? std::vector<std::string>{"down", "move"} : std::vector<std::string>{};
        EXPECT_EQ(layout->calls, routed) << c.lyricType << " " << c.backgroundType << ": no lyric, so no drag";
        // Only the press depends on the settings for the outer responder; the release and the
        // cursor update reach it in both cases. The layout is not given the release at all.
        const std::vector<std::string> outer =
            c.passes ? std::vector<std::string>{"down", "up", "cursor"} : std::vector<std::string>{"up", "cursor"};
        EXPECT_EQ(outside->calls, outer) << c.lyricType << " " << c.backgroundType;
    }

    portrait(1, 1);
    showLyric(std::make_shared<LyricModel>(0, 0));
    layout->calls.clear();
    all();
    // A lyric alone is not enough for dragging and scrolling: the player must also not be stopped.
    // The next status up from stopped lets all four through.
    EXPECT_EQ(layout->calls, (std::vector<std::string>{"down", "move"})) << "the player is stopped";
    setPlayStatus(PlayingInfo::kStatusStopped + 1);
    layout->calls.clear();
    all();
    EXPECT_EQ(layout->calls, (std::vector<std::string>{"down", "move", "dragged", "wheel"}));
    // The playing record is shared by the whole program, so the status is put back for later
    // tests.
    setPlayStatus(PlayingInfo::kStatusStopped);

    layout->calls.clear();
    outside->calls.clear();
    // A transparent view drops out completely. Even the outer responder gets nothing, and the hit
    // test returns null so that the press can go to whatever lies behind.
    view->setTransparentHitTest(true);
    all();
    EXPECT_TRUE(layout->calls.empty());
    EXPECT_TRUE(outside->calls.empty());
    EXPECT_EQ(view->hitTest({10, 10}), nullptr);
    view->setTransparentHitTest(false);
    EXPECT_EQ(view->hitTest({10, 10}), view);
}

TEST_F(LyricViewHubTest, MouseDownReachesTheSuperviewFirstWhenAsked) {
    /// A superview that notes presses.
    class Parent : public plat::View {
    public:
        using View::View;
        void mouseDown(const plat::Event&) override { ++downs; }
        int downs = 0;
    };
    const auto recording = std::make_shared<Parent>(plat::Rect{0, 0, 600, 300});
    recording->addSubview(view);
    view->setHitTestMouseDownToSuperView(true);
    // With both settings at 0 the layout must not see the press. The superview is told before that
    // test is made, so it still counts one.
    portrait(0, 0);
    view->mouseDown({});
    EXPECT_EQ(recording->downs, 1) << "the setting test does not stop it";
    EXPECT_TRUE(layout->calls.empty());
}

}  // namespace lyric_view_test
