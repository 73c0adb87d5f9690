// The vertical lyric column in a window of the desktop back-end on a virtual
// X display: glyph heights read from the window's pixels follow the zoom of
// a glide, an X pointer drag moves the column and previews the line in the
// middle, and the search window's preset draws in its colours.

#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/view/LyricSeekTick.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/desktop/DesktopFixture.h"
#include "platform/graphics/Font.h"
#include "platform/layer/Layer.h"
#include "platform/notify/NotificationCenter.h"
#include "player/playback/PlayingInfo.h"
#include "support/ProgramViewContext.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ver_scroll_desktop_test {

using desktoptest::runUntil;

constexpr int kLeft = 60;
constexpr int kTop = 60;
constexpr double kSide = 400;

/// The window's pixels, taken at once.
class Shot : public desktoptest::Shot {
public:
    explicit Shot(const plat::Window& window) : desktoptest::Shot(window, 0, 0, int(kSide), int(kSide)) {}
};

using Pixel = std::function<bool(const std::array<int, 3>&)>;

/// A band of rows with ink, from the top.
struct InkBand {
    int top = 0;
    int bottom = 0;  // one past the last row
    int height() const { return bottom - top; }
    friend bool operator==(const InkBand&, const InkBand&) = default;
    double centre() const { return 0.5 * (top + bottom); }
};

/// The bands of consecutive rows that hold a pixel `ink` calls ink.
std::vector<InkBand> inkRuns(const Shot& shot, const Pixel& ink) {
    std::vector<InkBand> runs;
    bool inRun = false;
    for (int y = 0; y < int(kSide); ++y) {
        bool any = false;
        for (int x = 0; x < int(kSide) && !any; ++x) any = ink(shot.at(x, y));
        if (any && !inRun) runs.push_back({y, y + 1});
        if (any) runs.back().bottom = y + 1;
        inRun = any;
    }
    return runs;
}

int countPixels(const Shot& shot, const InkBand& run, const Pixel& kind) {
    int count = 0;
    for (int y = run.top; y < run.bottom; ++y) {
        for (int x = 0; x < int(kSide); ++x) count += kind(shot.at(x, y)) ? 1 : 0;
    }
    return count;
}

bool isInk(const std::array<int, 3>& p) { return p[0] > 60 || p[1] > 60 || p[2] > 60; }
bool isRed(const std::array<int, 3>& p) { return p[0] > 120 && p[1] < 70 && p[2] < 70; }

LyricStyleList styles(plat::Color color) {
    return {std::make_shared<FontLyricStyle>(plat::Font::boldSystemFont(32)),
            std::make_shared<ColorLyricStyle>(std::vector{color}, std::vector<plat::Color>{})};
}

/// A line of one word that lasts the whole line.
plat::Value line(std::int64_t begin, std::int64_t duration, const std::string& text) {
    return plat::Value(plat::Array{begin, duration, text, plat::Array{plat::Value(plat::Array{0, duration, text})}});
}

class VerScrollDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktoptest::backend(); }

    void SetUp() override {
        window = desktoptest::mappedWindow(kLeft, kTop, kSide, kSide);
        window->setBackgroundColor(plat::Color::black());
        const auto content = window->contentView();
        content->setWantsLayer(true);
        content->layer()->setBackgroundColor(plat::Color::black());
        view = LyricView::create({0, 0, kSide, kSide}, test::programViewContext());
        view->setDrawStyles(styles(plat::Color::white()), "nodraw");
        view->setDrawStyles(styles({1, 0, 0, 1}), "draw");
        view->setStyleNames({"nodraw", "draw"});
        layout->setLineLayoutType(LineAlignment::Centre);
        layout->setZoomPerTime(0.2);
        layout->setMinZoom(0.8);
        view->setLayerLayout(layout);
        content->addSubview(view);
        drawHandler_ = g_signal_connect_after(desktoptest::gtkWindowOf(*window), "draw",
                                              G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                                                  ++static_cast<VerScrollDesktop*>(self)->draws;
                                                  return FALSE;
                                              }),
                                              this);
    }

    void TearDown() override {
        g_signal_handler_disconnect(desktoptest::gtkWindowOf(*window), drawHandler_);
        view->removeFromSuperview();
        window->close();
    }

    /// Waits until the window shows the last pass, read from one shot:
    /// every band of ink lies in the rows of a record, and every record
    /// wholly in the view has its band.
    std::vector<InkBand> shownRuns(const Pixel& ink = isInk) {
        // Each shot comes from a frame drawn after the one before, asked
        // for now; two alike in a row show layers that have settled, not
        // a frame on its way to the X server or a layer still moving.
        GtkWidget* gtk = GTK_WIDGET(desktoptest::gtkWindowOf(*window));
        int shotAt = draws;
        gtk_widget_queue_draw(gtk);
        std::vector<InkBand> runs;
        const bool shown = runUntil([&] {
            if (draws == shotAt) return false;
            const Shot shot(*window);
            if (!shot.valid()) return false;
            std::vector<InkBand> seen = inkRuns(shot, ink);
            const bool same = !runs.empty() && seen == runs;
            runs = std::move(seen);
            shotAt = draws;
            gtk_widget_queue_draw(gtk);
            if (!same) return false;
            const auto within = [](const InkBand& run, const DrawInfo* record) {
                const double top = kSide - record->rect.origin.y - record->rect.size.height;
                const double bottom = kSide - record->rect.origin.y;
                return run.top >= top - 1 && run.bottom <= bottom + 1;
            };
            const auto& records = view->drawProvider().getUsefulInfos();
            for (const InkBand& run : runs) {
                if (std::none_of(records.begin(), records.end(), [&](const DrawInfo* r) { return within(run, r); }))
                    return false;
            }
            for (const DrawInfo* record : records) {
                const bool inView =
                    record->rect.origin.y >= 0 && record->rect.origin.y + record->rect.size.height <= kSide;
                if (inView &&
                    std::none_of(runs.begin(), runs.end(), [&](const InkBand& run) { return within(run, record); }))
                    return false;
            }
            return !runs.empty();
        });
        EXPECT_TRUE(shown) << "the window never showed the column's records";
        return runs;
    }

    std::shared_ptr<plat::Window> window;
    int draws = 0;
    std::shared_ptr<LyricView> view;
    std::shared_ptr<VerScrollLayerLayout> layout = std::make_shared<VerScrollLayerLayout>();

private:
    gulong drawHandler_ = 0;
};

TEST_F(VerScrollDesktop, GlideGrowsThePlayingLineAndShrinksTheOneBefore) {
    // A pause of 500 ms before line 1: the glide runs from 1000 to 1500.
    ASSERT_TRUE(view->setLyrics(
        plat::Value(plat::Dictionary{{"0", plat::Array{line(0, 1000, "HHHHHH"), line(1500, 1000, "HHHHHH")}}}), {0}));
    std::vector<int> above;
    std::vector<int> playing;
    for (const std::int64_t tick : {1000, 1250, 1500}) {
        view->setPlayingTick(tick);
        const auto runs = shownRuns();
        ASSERT_EQ(runs.size(), 2u) << "the line before and the playing line at " << tick;
        above.push_back(runs[0].height());
        playing.push_back(runs[1].height());
    }
    const double grown = double(playing[0]) / playing[2];
    const double shrunk = double(above[2]) / above[0];
    EXPECT_NEAR(grown, 0.8, 0.06) << playing[0] << " then " << playing[2] << " rows";
    EXPECT_NEAR(shrunk, 0.8, 0.06) << above[0] << " then " << above[2] << " rows";
    EXPECT_GT(playing[1], playing[0]);
    EXPECT_LT(playing[1], playing[2]);
    EXPECT_LT(above[1], above[0]);
    EXPECT_GT(above[1], above[2]);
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

class VerScrollDragDesktop : public VerScrollDesktop {
protected:
    void SetUp() override {
        VerScrollDesktop::SetUp();
        // The view hands the mouse on only while a lyric plays on a
        // centred portrait page.
        AppNotifyCenter::shared().readConfigFile(settings_ / "config.plist",
                                                 DefaultConfig::defaultConfig(settings_ / "config.plist"));
        showLyric(std::make_shared<LyricModel>(1, 0));
        setPlayStatus(PlayingInfo::kStatusStopped + 1);
        previews_ = plat::NotificationCenter::defaultCenter().addObserver(
            kVerScrollPreviewNotification,
            [this](const plat::Notification& note) { previews.push_back(note.userInfo["position"].toInt()); });
        plat::Array lines;
        for (std::int64_t index = 0; index < 12; ++index)
            lines.push_back(line(beginOf(index), 1000, "Line" + std::to_string(index)));
        ASSERT_TRUE(view->setLyrics(plat::Value(plat::Dictionary{{"0", std::move(lines)}}), {0}));
        view->setTarget(target);
        view->setAction("seekLyric:");
    }

    void TearDown() override {
        setPlayStatus(PlayingInfo::kStatusStopped);
        showLyric(nullptr);
        VerScrollDesktop::TearDown();
    }

    static std::int64_t beginOf(std::int64_t index) { return 1000 * index; }

    static void showLyric(const std::shared_ptr<LyricModel>& model) {
        plat::Value answer{{"type", 4}};
        answer.set("model", model ? plat::Value(plat::ObjectRef(model)) : plat::Value::null());
        AppNotifyCenter::shared().updateValue(answer, "playLyric", HubValueKind::PlayAttribute, false);
    }
    static void setPlayStatus(std::uint64_t status) {
        const auto& record = PlayingInfo::shared();
        std::lock_guard lock(*record);
        record->playStatus = status;
    }

    /// Presses in the middle of the view and moves the pointer `up` pixels
    /// up in steps, then lets go; the events wait in the X queue until the
    /// main loop takes them.
    void dragUp(int up) {
        const int x = kLeft + int(kSide / 2);
        const int y = kTop + int(kSide / 2);
        std::vector<std::string> argv{"xdotool",         "mousemove", "--sync", std::to_string(x),
                                      std::to_string(y), "mousedown", "1"};
        for (int moved = 8; moved < up + 8; moved += 8) {
            for (const std::string& step : {std::string("mousemove"), std::string("--sync"), std::to_string(x),
                                            std::to_string(y - std::min(moved, up))}) {
                argv.push_back(step);
            }
        }
        argv.insert(argv.end(), {"mouseup", "1"});
        test::ChildProcess drag(argv);
        const auto ended = drag.waitForEnd();
        ASSERT_TRUE(ended && ended->exitCode == 0) << "xdotool failed";
        ASSERT_TRUE(runUntil([&] { return layout->userScrollDelta() >= up; })) << layout->userScrollDelta();
    }

    /// The line whose ink holds the middle row, counted from the playing
    /// line's: the lowest band with red, the lines above it being sung.
    std::int64_t lineInTheMiddle(std::int64_t playing) {
        const auto runs = shownRuns();
        const Shot shot(*window);
        std::optional<std::size_t> red;
        std::optional<std::size_t> middle;
        for (std::size_t index = 0; index < runs.size(); ++index) {
            if (countPixels(shot, runs[index], isRed) > 20) red = index;
            if (runs[index].top <= kSide / 2 && kSide / 2 < runs[index].bottom) middle = index;
        }
        EXPECT_TRUE(red && middle) << "no playing line or nothing in the middle";
        if (!red || !middle) return -1;
        // Rows go down, lines go up the further down they are.
        return playing + std::int64_t(*middle) - std::int64_t(*red);
    }

    test::TempDir settings_;
    std::vector<std::int64_t> previews;
    std::shared_ptr<SeekTarget> target = std::make_shared<SeekTarget>();

private:
    plat::Subscription previews_;
};

TEST_F(VerScrollDragDesktop, PointerDragPreviewsTheLineInTheMiddleAndSeeksThere) {
    view->setPlayingTick(beginOf(5) + 600);
    const double height = view->getLineWord(5).front().size.height;
    // From the middle of line 5 to the middle of line 6 below it, at 0.8.
    const int pitch = int(std::trunc(0.5 * height + layout->rowSpace() + 0.4 * height));
    dragUp(pitch);
    EXPECT_EQ(layout->state(), VerScrollLayerLayout::ColumnState::Held);
    const std::int64_t middle = lineInTheMiddle(5);
    EXPECT_EQ(middle, 6);
    ASSERT_TRUE(runUntil([&] { return !previews.empty() && previews.back() == beginOf(middle); }))
        << "the preview never named line " << middle;

    view->lyricSeek();
    EXPECT_EQ(target->ticks, (std::vector<std::int64_t>{beginOf(middle)}));
    EXPECT_EQ(layout->state(), VerScrollLayerLayout::ColumnState::Free);
}

TEST_F(VerScrollDragDesktop, RollbackGlidesTheColumnBackToThePlayingLine) {
    view->setPlayingTick(beginOf(5) + 600);
    const auto runs = shownRuns();
    const Shot shot(*window);
    double redCentre = -1;
    for (const InkBand& run : runs) {
        if (countPixels(shot, run, isRed) > 20) redCentre = run.centre();
    }
    ASSERT_NEAR(redCentre, kSide / 2, 4) << "the playing line starts in the middle";

    const double height = view->getLineWord(5).front().size.height;
    dragUp(int(std::trunc(0.9 * height + layout->rowSpace())));
    view->lyricRollback();
    EXPECT_TRUE(layout->animating());
    ASSERT_TRUE(runUntil([&] { return layout->state() == VerScrollLayerLayout::ColumnState::Free; }))
        << "the glide never ended";
    EXPECT_EQ(layout->userScrollDelta(), 0);
    EXPECT_EQ(lineInTheMiddle(5), 5) << "the playing line is back in the middle";
}

TEST_F(VerScrollDesktop, SearchWindowPresetDrawsBlackLinesAndThePlayingOneInCyan) {
    window->setBackgroundColor(plat::Color::white());
    window->contentView()->layer()->setBackgroundColor(plat::Color::white());
    view->setVerScrollLayout();
    plat::Array lines;
    for (std::int64_t index = 0; index < 5; ++index) lines.push_back(line(1000 * index, 1000, "HHHHHHHH"));
    ASSERT_TRUE(view->setLyrics(plat::Value(plat::Dictionary{{"0", std::move(lines)}}), {0}));
    view->setPlayingTick(999);  // line 0 sung to its end, the others below it

    const auto notWhite = [](const std::array<int, 3>& p) { return p[0] < 200 || p[1] < 200 || p[2] < 200; };
    const auto cyan = [](const std::array<int, 3>& p) { return p[2] > 220 && p[1] > 200 && p[1] - p[0] > 40; };
    const auto grey = [](const std::array<int, 3>& p) {
        return p[0] < 160 && std::abs(p[0] - p[1]) < 24 && std::abs(p[1] - p[2]) < 24;
    };
    const auto runs = shownRuns(notWhite);
    ASSERT_EQ(runs.size(), 5u);
    const Shot shot(*window);
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const int cyanPixels = countPixels(shot, runs[index], cyan);
        const int greyPixels = countPixels(shot, runs[index], grey);
        if (index == 0) {
            EXPECT_GT(cyanPixels, 20) << "the playing line";
            EXPECT_LT(greyPixels, cyanPixels / 4) << "the playing line";
        } else {
            EXPECT_EQ(cyanPixels, 0) << "line " << index;
            EXPECT_GT(greyPixels, 20) << "line " << index;
        }
    }
}

}  // namespace ver_scroll_desktop_test
