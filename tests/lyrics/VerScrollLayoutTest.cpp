// The vertical scrolling layout on a real lyric view, measuring through the
// kit's text hooks (10 points per character, 20 high), with its glide-back
// timer on the manual clock and its preview on the main queue.

#include "LyricViewKit.h"

#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/view/LyricSeekTick.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/graphics/Font.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Event.h"
#include "support/ManualClockScope.h"
#include "support/ProgramViewContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace ver_scroll_layout_test {

using viewkit::line;
using viewkit::lyrics;
using viewkit::plainLine;
using ColumnState = VerScrollLayerLayout::ColumnState;

constexpr double kHeight = 400;

/// Twelve key lines of 1000 ms. Line 1 follows a pause of 300 ms, line 2 a
/// pause of 2000 ms, line 3 touches line 2, and from line 3 on each line
/// begins where the one before ends.
plat::Value twelveLines() {
    plat::Array keys;
    const std::int64_t begins[] = {0, 1300, 4300, 5300};
    for (std::int64_t index = 0; index < 12; ++index) {
        const std::int64_t begin = index < 4 ? begins[index] : 5300 + (index - 3) * 1000;
        keys.push_back(line(begin, 1000, {{0, 1000, "line" + std::to_string(index)}}));
    }
    return lyrics(std::move(keys));
}

/// The begin of line `index` of `twelveLines`.
std::int64_t beginOf(std::int64_t index) {
    const std::int64_t begins[] = {0, 1300, 4300, 5300};
    return index < 4 ? begins[index] : 5300 + (index - 3) * 1000;
}

plat::Event dragBy(double deltaY) {
    plat::Event event;
    event.type = plat::EventType::LeftMouseDragged;
    event.deltaY = deltaY;
    return event;
}

plat::Event wheelBy(double scrollingDeltaY) {
    plat::Event event;
    event.type = plat::EventType::ScrollWheel;
    event.scrollingDeltaY = scrollingDeltaY;
    return event;
}

/// Records what the view reports to its target when the user picks a line.
class SeekTarget : public plat::Responder {
public:
    SeekTarget() {
        answerAction("seekLyric:", [this](const plat::Object* sender) {
            if (const auto* picked = dynamic_cast<const LyricSeekTick*>(sender)) ticks.push_back(picked->tick);
        });
    }
    std::vector<std::int64_t> ticks;
};

class VerScrollLayoutTest : public ::testing::Test {
protected:
    VerScrollLayoutTest() {
        // 0.2 exactly: the single-precision default would truncate 0.8 × 20
        // to 15 and blur the hand-worked numbers.
        layout->setZoomPerTime(0.2);
        view->setLayerLayout(layout);
        EXPECT_TRUE(view->setLyrics(twelveLines(), {0}));
        // New lines announce the playing position; that one is not a test's.
        runMainQueue();
        previews_ = plat::NotificationCenter::defaultCenter().addObserver(
            kVerScrollPreviewNotification, [this](const plat::Notification& note) {
                EXPECT_TRUE(note.object.isAbsent());
                previews.push_back(note.userInfo["position"].toInt());
            });
    }

    /// Runs what the main queue holds: the previews.
    void runMainQueue() {
        for (int pass = 0; pass < 5; ++pass) plat::RunLoop::main().runOnce();
    }

    /// The record of `line`'s first entry in the last pass.
    const DrawInfo* recordOf(std::int64_t line) {
        for (const DrawInfo* info : view->drawProvider().getUsefulInfos()) {
            if (info->line == line && info->lyricIndex == 0) return info;
        }
        return nullptr;
    }

    /// The zoom of `line` in the last pass: every text is 20 high.
    double zoomOf(std::int64_t line) {
        const DrawInfo* record = recordOf(line);
        return record ? record->rect.size.height / 20 : -1;
    }

    std::vector<std::int64_t> drawnLines() {
        std::vector<std::int64_t> lines;
        for (const DrawInfo* info : view->drawProvider().getUsefulInfos()) lines.push_back(info->line);
        return lines;
    }

    /// Fires the glide-back timer once on the manual clock.
    void tick(plat::RunLoopMode mode = plat::RunLoopMode::Default) {
        clock.clock().advance(std::chrono::milliseconds(5));
        plat::RunLoop::main().runOnce(mode);
    }

    test::ManualClockScope clock;
    viewkit::ScopedTextWidths widths;
    std::shared_ptr<LyricView> view = viewkit::makeView({400, kHeight});
    std::shared_ptr<VerScrollLayerLayout> layout = std::make_shared<VerScrollLayerLayout>();
    std::vector<std::int64_t> previews;

private:
    plat::Subscription previews_;
};

TEST_F(VerScrollLayoutTest, StartsWithTheDesignDefaults) {
    const VerScrollLayerLayout fresh;
    EXPECT_EQ(fresh.lineLayoutType(), LineAlignment::Left);
    EXPECT_EQ(fresh.zoomPerTime(), 0.20000000298023224);
    EXPECT_EQ(fresh.minZoom(), 0.8);
    EXPECT_EQ(fresh.scrollDelta(), 500.0);
    EXPECT_EQ(fresh.topSpace(), 0);
    EXPECT_EQ(fresh.bottomSpace(), 0);
    EXPECT_EQ(fresh.downPlayingLine(), -1);
    EXPECT_EQ(fresh.downPlayingTick(), 0u);
    EXPECT_EQ(fresh.userScrollDelta(), 0);
    EXPECT_EQ(fresh.getPredictSeekDelta(), 0);
    EXPECT_FALSE(fresh.getScrolling());
    EXPECT_FALSE(fresh.animating());
    EXPECT_EQ(fresh.timerOfAnimation(), nullptr);
    EXPECT_EQ(fresh.rowSpace(), 16);
}

TEST_F(VerScrollLayoutTest, GlideTakesThePauseBeforeALineOrTheFirstHalfSecondOfIt) {
    struct Case {
        std::int64_t line;
        std::int64_t tick;
        double progress;
    };
    const Case cases[] = {
        {0, 0, 1},                                                 // the first line never glides
        {1, 1000, 0}, {1, 1150, 0.5}, {1, 1300, 1},                // a pause of 300 ms
        {2, 2300, 0}, {2, 2550, 0.5}, {2, 2800, 1}, {2, 4000, 1},  // a pause of 2000 ms
        {3, 5300, 0}, {3, 5550, 0.5}, {3, 5800, 1}, {3, 5000, 0},  // lines that touch
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(layout->glideProgress(c.line, c.tick), c.progress) << "line " << c.line << " at " << c.tick;
    }
}

TEST_F(VerScrollLayoutTest, ALineAfterOneThatShowsNothingDoesNotGlide) {
    view->setShowSpaceLine(false);
    ASSERT_TRUE(view->setLyrics(lyrics({plainLine(0, 1000, "   "), plainLine(1000, 1000, "two")}), {0}));
    EXPECT_EQ(layout->glideProgress(1, 1250), 0);
}

TEST_F(VerScrollLayoutTest, ColumnGlidesUpAsTheNextLineBegins) {
    // Line 5 begins at 7300 right after line 4; at 7550 it is half way.
    struct Case {
        std::int64_t tick;
        double playingY;
        double playingZoom;
        double aboveY;
        double aboveZoom;
        double belowY;
    };
    // Z 0.2 and R 16: the block is 20 high; at p the playing line starts at
    // 190 − trunc(32 × (1 − p)).
    const Case cases[] = {
        {7300, 158, 0.8, 190, 1.0, 158 - 16 - 16},  // p 0: the line before sits where the playing one will
        {7550, 174, 0.9, 208, 0.9, 174 - 16 - 16},
        {8000, 190, 1.0, 226, 0.8, 190 - 16 - 16},
    };
    for (const Case& c : cases) {
        view->setPlayingTick(c.tick);
        ASSERT_NE(recordOf(5), nullptr) << c.tick;
        EXPECT_EQ(recordOf(5)->rect.origin.y, c.playingY) << c.tick;
        EXPECT_DOUBLE_EQ(zoomOf(5), c.playingZoom) << c.tick;
        EXPECT_EQ(recordOf(4)->rect.origin.y, c.aboveY) << c.tick;
        EXPECT_NEAR(zoomOf(4), c.aboveZoom, 1e-9) << c.tick;
        EXPECT_EQ(recordOf(6)->rect.origin.y, c.belowY) << c.tick;
        EXPECT_NEAR(zoomOf(6), 0.8, 1e-9) << c.tick;
    }
    // Lines are laid out only while they fit: the playing one, and those
    // above and below down to the edges.
    const auto lines = drawnLines();
    EXPECT_EQ(lines.front(), 5);
    for (const std::int64_t drawn : lines) {
        const plat::Rect& frame = recordOf(drawn)->rect;
        EXPECT_LE(frame.origin.y, kHeight) << drawn;
        EXPECT_GE(frame.origin.y + frame.size.height, 0) << drawn;
    }
    EXPECT_EQ(std::set<std::int64_t>(lines.begin(), lines.end()).size(), 12u) << "a short lyric is all in view";
}

TEST_F(VerScrollLayoutTest, OnlyTheIncomingLineGoesBelowTheSmallestZoom) {
    struct Case {
        double zoomPerTime;
        double minZoom;
        // Zooms at p 0 and p 1 of: two lines before, the line before, the
        // playing line, the line after.
        std::array<double, 4> start;
        std::array<double, 4> end;
    };
    const Case cases[] = {
        {0.1, 1.0, {1, 1, 0.9, 1}, {1, 1, 1, 1}},
        {0.1, 0.9, {0.9, 1, 0.9, 0.9}, {0.9, 0.9, 1, 0.9}},
        {0.2, 0.8, {0.8, 1, 0.8, 0.8}, {0.8, 0.8, 1, 0.8}},
        {0.1, 0.5, {0.9, 1, 0.9, 0.8}, {0.8, 0.9, 1, 0.9}},
    };
    for (const Case& c : cases) {
        layout->setZoomPerTime(c.zoomPerTime);
        layout->setMinZoom(c.minZoom);
        for (const auto& [tick, zooms] : {std::pair{7300, c.start}, std::pair{7800, c.end}}) {
            view->setPlayingTick(tick);
            for (std::int64_t offset = 0; offset < 4; ++offset) {
                EXPECT_NEAR(zoomOf(3 + offset), zooms[static_cast<std::size_t>(offset)], 1e-9)
                    << "Z " << c.zoomPerTime << " min " << c.minZoom << " tick " << tick << " line " << 3 + offset;
            }
        }
    }
}

TEST_F(VerScrollLayoutTest, MarginsStopTheLinesAboveAndBelow) {
    view->setPlayingTick(8000);  // line 5 at 190; the first line above would start at 226, below end at 174
    layout->setTopSpace(175);
    layout->setBottomSpace(175);
    view->refreshLyric();
    EXPECT_EQ(drawnLines(), (std::vector<std::int64_t>{5}));
    layout->setTopSpace(174);
    layout->setBottomSpace(174);
    view->refreshLyric();
    EXPECT_EQ(drawnLines(), (std::vector<std::int64_t>{5, 4, 6}));
}

TEST_F(VerScrollLayoutTest, LinesOfSeveralTypesStackInTheirBlock) {
    ASSERT_TRUE(view->setLyrics(
        lyrics({line(0, 1000, {{0, 1000, "a"}}), line(1000, 1000, {{0, 1000, "b"}})},
               {plat::Value(plat::Array{plat::Value("ta")}), plat::Value(plat::Array{plat::Value("tb")})}),
        {0, 1}));
    layout->setLineSpace(5);
    view->setPlayingTick(500);  // line 0, p 1: block trunc(20 × 2 + 5) = 45
    const auto records = view->drawProvider().getUsefulInfos();
    ASSERT_EQ(records.size(), 4u);
    // Line 0, last entry first, from (400 − 45) / 2 up.
    EXPECT_EQ(records[0]->lyricIndex, 1u);
    EXPECT_EQ(records[0]->rect.origin.y, 177.5);
    EXPECT_EQ(records[1]->rect.origin.y, 177.5 + 20 + 5);
    // Line 1 below: first entry first, each frame ending where y stood.
    EXPECT_EQ(records[2]->line, 1);
    EXPECT_EQ(records[2]->lyricIndex, 0u);
    EXPECT_EQ(records[2]->rect.origin.y, 161 - 16);
    EXPECT_EQ(records[3]->rect.origin.y, 161 - 16 - 5 - 16);
}

TEST_F(VerScrollLayoutTest, MaxCountIsTwoViewHeightsOfTheSmallestLine) {
    EXPECT_EQ(layout->getLayoutMaxCount(), 50u) << "sample 20 high at 0.8 in a view 400 high";
    EXPECT_EQ(view->lyricImageCache().maxCacheCount(), 50u);
    const auto bare = LyricView::create({0, 0, 400, 400}, test::programViewContext());
    const auto unstyled = std::make_shared<VerScrollLayerLayout>();
    bare->setLayerLayout(unstyled);
    EXPECT_EQ(unstyled->getLayoutMaxCount(), 0u) << "no style: sample height 0";
    layout->setMinZoom(0.01);
    EXPECT_EQ(layout->getLayoutMaxCount(), 0u) << "a sample that rounds to nothing";
}

TEST_F(VerScrollLayoutTest, DragMovesTheHeldColumnAndPreviewsTheLineInTheMiddle) {
    view->setLyricOffset(-200);
    view->setPlayingTick(8200);  // plays at 8000: line 5, p 1, at 190
    layout->mouseDragged(dragBy(-32));
    EXPECT_EQ(layout->state(), ColumnState::Held);
    EXPECT_EQ(layout->downPlayingLine(), 5);
    EXPECT_EQ(layout->downPlayingTick(), 8000u);
    EXPECT_EQ(layout->userScrollDelta(), 32);
    EXPECT_EQ(layout->getPredictSeekDelta(), 32);
    EXPECT_EQ(recordOf(5)->rect.origin.y, 190 + 32) << "the column moved up";
    EXPECT_TRUE(previews.empty()) << "the preview waits for the main queue";
    runMainQueue();
    EXPECT_EQ(previews, (std::vector<std::int64_t>{beginOf(6) + 200})) << "line 6 is in the middle";

    // The held column stands at the tick of the hold.
    view->setPlayingTick(9700);
    EXPECT_EQ(recordOf(5)->rect.origin.y, 190 + 32);

    // The wheel moves it the same way, by its scrolling delta.
    layout->scrollWheel(wheelBy(-32));
    EXPECT_EQ(layout->userScrollDelta(), 64);
    runMainQueue();
    EXPECT_EQ(previews.back(), beginOf(7) + 200);
}

TEST_F(VerScrollLayoutTest, DragPastTheEndsOrWithoutDeltaLeavesTheColumn) {
    view->setPlayingTick(8000);
    layout->mouseDragged(dragBy(0));
    layout->scrollWheel(wheelBy(0));
    EXPECT_EQ(layout->state(), ColumnState::Free) << "no delta takes no hold";

    for (const double delta : {5000.0, -5000.0}) {
        layout->mouseDragged(dragBy(delta));
        EXPECT_EQ(layout->userScrollDelta(), 0) << delta;
        EXPECT_EQ(recordOf(5)->rect.origin.y, 190) << delta;
    }
    EXPECT_EQ(layout->state(), ColumnState::Held) << "the hold is recorded";
    EXPECT_EQ(layout->downPlayingLine(), 5);
    runMainQueue();
    EXPECT_TRUE(previews.empty());
}

TEST_F(VerScrollLayoutTest, SeekPlaysFromThePreviewedLineAndReleasesTheHold) {
    const auto target = std::make_shared<SeekTarget>();
    view->setTarget(target);
    view->setAction("seekLyric:");
    view->setLyricOffset(100);
    view->setPlayingTick(7900);        // plays at 8000
    layout->scrollWheel(wheelBy(32));  // the line above comes to the middle
    runMainQueue();
    EXPECT_EQ(previews, (std::vector<std::int64_t>{beginOf(4) - 100}));
    layout->lyricSeek();
    EXPECT_EQ(target->ticks, (std::vector<std::int64_t>{beginOf(4) - 100}));
    EXPECT_EQ(view->dragPlayingTick(), beginOf(4) - 100);
    EXPECT_EQ(layout->state(), ColumnState::Free);
    EXPECT_EQ(layout->downPlayingLine(), -1);
    EXPECT_EQ(layout->userScrollDelta(), 0);

    // Not held: nothing is found, the hold is only released.
    layout->lyricSeek();
    EXPECT_EQ(target->ticks.size(), 1u);
    // Each release announces no line (offset 0), so the player's position,
    // 0 with no song.
    runMainQueue();
    EXPECT_EQ(previews, (std::vector<std::int64_t>{beginOf(4) - 100, 0, 0}));
}

TEST_F(VerScrollLayoutTest, RollbackGlidesBackInSmallStepsOnTheTimerThenReleases) {
    view->setPlayingTick(8000);
    layout->lyricRollback();
    EXPECT_EQ(layout->timerOfAnimation(), nullptr) << "not held: nothing";

    layout->mouseDragged(dragBy(-64));
    ASSERT_EQ(layout->userScrollDelta(), 64);
    EXPECT_EQ(layout->getOffsetDeltaCompareLine(), 0) << "the playing line is the held one";
    layout->lyricRollback();
    ASSERT_NE(layout->timerOfAnimation(), nullptr);
    EXPECT_EQ(layout->state(), ColumnState::GlidingBack);

    // The mouse is ignored and a second rollback does nothing meanwhile.
    layout->mouseDragged(dragBy(-32));
    layout->lyricRollback();
    tick();
    EXPECT_DOUBLE_EQ(layout->userScrollDelta(), 64 - 64 * 0.02);
    EXPECT_DOUBLE_EQ(recordOf(5)->rect.origin.y, 190 + 64 - 64 * 0.02) << "redrawn at each step";
    // It also runs while a drag or a menu tracks.
    tick(plat::RunLoopMode::EventTracking);
    EXPECT_DOUBLE_EQ(layout->userScrollDelta(), 64 - 2 * 64 * 0.02);

    int firings = 2;
    while (layout->state() == ColumnState::GlidingBack && firings < 100) {
        tick();
        ++firings;
    }
    // A fiftieth of the distance at each step; the firing that finds it
    // within a step of the target ends the glide.
    EXPECT_GE(firings, 50);
    EXPECT_LE(firings, 51);
    EXPECT_EQ(layout->state(), ColumnState::Free);
    EXPECT_EQ(layout->userScrollDelta(), 0);
    EXPECT_EQ(layout->downPlayingLine(), -1);
    EXPECT_EQ(layout->timerOfAnimation(), nullptr);
    EXPECT_EQ(recordOf(5)->rect.origin.y, 190);
}

TEST_F(VerScrollLayoutTest, RollbackTargetsTheLineAboutToPlay) {
    view->setPlayingTick(8000);
    layout->mouseDragged(dragBy(32));  // hold at line 5, the line above in the middle
    view->setPlayingTick(8100);        // line 6 begins within 250 ms
    EXPECT_EQ(layout->getOffsetDeltaCompareLine(), (20 + 16) * 1);
    layout->lyricRollback();
    for (int firing = 0; firing < 60 && layout->animating(); ++firing) tick();
    EXPECT_EQ(layout->state(), ColumnState::Free);
}

TEST_F(VerScrollLayoutTest, LinesChangingReleaseTheHoldAndStopTheGlide) {
    view->setPlayingTick(8000);
    layout->mouseDragged(dragBy(-32));
    layout->lyricRollback();
    const auto timer = layout->timerOfAnimation();
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(view->setLyrics(twelveLines(), {0}));
    EXPECT_EQ(layout->state(), ColumnState::Free);
    EXPECT_FALSE(timer->isValid());
    tick();
    EXPECT_EQ(layout->userScrollDelta(), 0);
}

TEST_F(VerScrollLayoutTest, LayoutOrViewGoneStopsTheGlideAndThePreview) {
    view->setPlayingTick(8000);
    layout->mouseDragged(dragBy(-32));
    layout->lyricRollback();
    const auto timer = layout->timerOfAnimation();
    ASSERT_NE(timer, nullptr);
    view->setLayerLayout(nullptr);
    layout.reset();
    EXPECT_FALSE(timer->isValid());
    tick();
    runMainQueue();
    EXPECT_TRUE(previews.empty()) << "the queued preview found the layout gone";

    // A view gone mid-glide: the glide ends without drawing.
    auto kept = std::make_shared<VerScrollLayerLayout>();
    view->setLayerLayout(kept);
    view->setPlayingTick(8100);
    kept->mouseDragged(dragBy(-32));
    kept->lyricRollback();
    view.reset();
    for (int firing = 0; firing < 60 && kept->animating(); ++firing) tick();
    EXPECT_EQ(kept->state(), ColumnState::Free);
    runMainQueue();
    EXPECT_TRUE(previews.empty()) << "no view, no preview";
}

TEST_F(VerScrollLayoutTest, OneLineLyricIsTheWholeColumn) {
    ASSERT_TRUE(view->setLyrics(lyrics({line(1000, 1000, {{0, 1000, "only"}})}), {0}));
    view->setPlayingTick(1500);
    EXPECT_EQ(drawnLines(), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(recordOf(0)->rect.origin.y, 190);
    layout->mouseDragged(dragBy(-32));
    layout->mouseDragged(dragBy(32));
    EXPECT_EQ(layout->userScrollDelta(), 0) << "no other line to find";
}

TEST_F(VerScrollLayoutTest, UntimedLinesRestBelowTheFirst) {
    constexpr auto kUntimed = std::numeric_limits<std::uint64_t>::max();
    plat::Array keys;
    for (const char* text : {"one", "two", "three"}) {
        keys.push_back(plat::Value(plat::Array{plat::Value(kUntimed), plat::Value(kUntimed), plat::Value(text)}));
    }
    ASSERT_TRUE(view->setLyrics(lyrics(std::move(keys)), {0}));
    view->setPlayingTick(90000);
    EXPECT_EQ(layout->glideProgress(1, 90000), 0);
    EXPECT_EQ(layout->glideProgress(2, 90000), 0);
    EXPECT_EQ(drawnLines(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(recordOf(0)->rect.origin.y, 190);
    EXPECT_DOUBLE_EQ(zoomOf(0), 1);
    EXPECT_NEAR(zoomOf(1), 0.8, 1e-9);
    EXPECT_EQ(recordOf(1)->rect.origin.y, 174 - 16);
}

TEST_F(VerScrollLayoutTest, ViewLowerThanALineFollowsTheFormulas) {
    view->setFrameSize({400, 10});
    view->setPlayingTick(8000);
    EXPECT_EQ(drawnLines(), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(recordOf(5)->rect.origin.y, -5);
}

TEST_F(VerScrollLayoutTest, SearchWindowPresetDrawsThinBlackTextWithTheLineInCyan) {
    view->setVerScrollLayout();
    EXPECT_EQ(view->styleNames(), (std::vector<std::string>{"nodraw", "draw"}));
    EXPECT_EQ(view->fontSize(), 14);
    const auto preset = std::dynamic_pointer_cast<VerScrollLayerLayout>(view->layout());
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->lineLayoutType(), LineAlignment::Centre);
    EXPECT_EQ(preset->drawType(), 0);
    EXPECT_EQ(preset->zoomPerTime(), 0.0);
    EXPECT_EQ(preset->minZoom(), 1.0);
    EXPECT_EQ(preset->rowSpace(), 14);
    EXPECT_EQ(preset->lineSpace(), 5);

    const std::map<std::string, plat::Color> colours{{"nodraw", plat::Color::black()},
                                                     {"draw", {76.0 / 255, 240.0 / 255, 1, 1}}};
    for (const auto& [name, colour] : colours) {
        const LyricStyleList& styles = view->imageProvider().getStyles(name);
        ASSERT_EQ(styles.size(), 2u) << name;
        const auto* font = dynamic_cast<const FontLyricStyle*>(styles[0].get());
        ASSERT_NE(font, nullptr) << name;
        EXPECT_EQ(font->font().pointSize(), 14);
        EXPECT_EQ(font->font().weight(), plat::Font::Weight::thin);
        const auto* paint = dynamic_cast<const ColorLyricStyle*>(styles[1].get());
        ASSERT_NE(paint, nullptr) << name;
        EXPECT_EQ(paint->gradientColors, std::vector{colour}) << name;
        EXPECT_EQ(paint->playedGradientColors, std::vector{colour}) << name;
    }

    // No zoom: every line keeps its size through a glide.
    view->setPlayingTick(7550);
    for (const std::int64_t drawn : drawnLines()) EXPECT_DOUBLE_EQ(zoomOf(drawn), 1) << drawn;
}

}  // namespace ver_scroll_layout_test
