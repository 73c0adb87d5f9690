// The vertical lyric column scrolling on a display, run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/lyric_column_display
// A 100-line lyric with three lyric types in a view 600 high. Two runs: the
// column gliding back to the playing line on its 200 Hz timer, again and
// again, and a run of wheel events, 120 a second, up and down the column.
// For each it prints the frames GTK draws per second and the 99th
// percentile of a frame's time, from the frame clock's before-paint to its
// after-paint. Targets: at least 55 frames per second, under 8 ms a frame.

#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/graphics/Font.h"
#include "platform/layer/Layer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Event.h"
#include "platform/view/Window.h"

#include "foundation/dispatch/BlockTimer.h"
#include "support/ProgramViewContext.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Side of both the window and the lyric view, so the view fills the window exactly.
constexpr double kSide = 600;

/// Frames of one window's frame clock while it is counting.
class FrameRecorder {
public:
    // The widget must already have its GDK window, since the frame clock is taken from it; main
    // waits for the mapping first. Both handlers receive this object's own address.
    explicit FrameRecorder(GtkWidget* toplevel) {
        clock_ = gdk_window_get_frame_clock(gtk_widget_get_window(toplevel));
        // The start time is noted whether or not a run is counting, so the first counted frame
        // already has a valid start.
        before_ = g_signal_connect(clock_, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                       static_cast<FrameRecorder*>(self)->start_ = Clock::now();
                                   }),
                                   this);
        after_ =
            g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                 auto* recorder = static_cast<FrameRecorder*>(self);
                                 if (!recorder->counting_) return;
                                 const auto spent = Clock::now() - recorder->start_;
                                 recorder->frames_.push_back(std::chrono::duration<double, std::milli>(spent).count());
                             }),
                             this);
    }
    // The handlers hold a bare pointer to this object, so they must be disconnected before it
    // goes.
    ~FrameRecorder() {
        g_signal_handler_disconnect(clock_, before_);
        g_signal_handler_disconnect(clock_, after_);
    }
    // A copy would disconnect the same two handler ids a second time, while the signals kept
    // writing to the original.
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    // Drops the frames of the run before, so one recorder serves both runs.
    void begin() {
        frames_.clear();
        counting_ = true;
        began_ = Clock::now();
    }
    // Counting stops before the sums are made. The rate divides by wall time since begin(), so
    // idle gaps between frames lower it, while the frame times cover only the painting.
    void report(const char* name) {
        counting_ = false;
        const double seconds = std::chrono::duration<double>(Clock::now() - began_).count();
        std::vector<double> sorted = frames_;
        std::sort(sorted.begin(), sorted.end());
        // Of 200 sorted frames this takes index 198, the second longest. Up to 100 frames it is
        // the last index, so p99 equals the maximum. A run without frames reports 0.
        const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
        std::printf("%-11s %5zu frames in %.2f s: %5.1f frames/s, frame time p99 %.2f ms, max %.2f ms\n", name,
                    frames_.size(), seconds, static_cast<double>(frames_.size()) / seconds, p99,
                    sorted.empty() ? 0 : sorted.back());
    }

private:
    GdkFrameClock* clock_ = nullptr;
    gulong before_ = 0;
    gulong after_ = 0;
    bool counting_ = false;
    Clock::time_point began_;
    Clock::time_point start_;
    // Milliseconds spent on each counted frame, in the order drawn; report() sorts a copy.
    std::vector<double> frames_;
};

// Builds [begin, duration, text, words]. Word times count from the line's begin: four words of 300
// ms start at 0, 300, 600 and 900 and fill the 1200 ms. The text must stay equal to the words
// joined, trailing spaces included.
plat::Value timedLine(std::int64_t begin, const std::string& text) {
    plat::Array words;
    for (int n = 0; n < 4; ++n) words.push_back(plat::Value(plat::Array{300 * n, 300, text + std::to_string(n) + " "}));
    return plat::Value(plat::Array{begin, 1200, text + "0 " + text + "1 " + text + "2 " + text + "3 ", words});
}

// Runs the main loop instead of sleeping, so timers and drawing go on meanwhile. The limit, one
// second longer, only ends the wait if the condition has not.
void spinFor(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    plat::RunLoop::main().runUntil([&] { return Clock::now() >= until; }, time + std::chrono::seconds(1));
}

}  // namespace

int main() {
    std::string why;
    const auto backend = plat::DesktopBackend::open(why);
    if (!backend) {
        std::fprintf(stderr, "lyric_column_display needs a display: %s\n", why.c_str());
        return 1;
    }
    auto window = plat::Window::create({100, 100, kSide, kSide}, plat::kWindowStyleBorderless);
    window->setBackgroundColor(plat::Color::black());
    window->makeKeyAndOrderFront();
    auto* gtk = GTK_WIDGET(plat::DesktopWindowSystem::gtkWindowOf(*window));
    // Mapping happens while the loop runs, and the frame recorder below needs the window it
    // brings.
    plat::RunLoop::main().runUntil([&] { return gtk_widget_get_mapped(gtk); });

    const auto view = LyricView::create({0, 0, kSide, kSide}, test::programViewContext());
    const auto font = std::make_shared<FontLyricStyle>(plat::Font::systemFont(20));
    view->setDrawStyles(
        {font, std::make_shared<ColorLyricStyle>(std::vector{plat::Color::white()}, std::vector<plat::Color>{})},
        "nodraw");
    view->setDrawStyles({font, std::make_shared<ColorLyricStyle>(std::vector<plat::Color>{{0.3, 0.94, 1, 1}},
                                                                 std::vector<plat::Color>{})},
                        "draw");
    view->setStyleNames({"nodraw", "draw"});
    const auto layout = std::make_shared<VerScrollLayerLayout>();
    layout->setLineLayoutType(LineAlignment::Centre);
    view->setLayerLayout(layout);
    window->contentView()->addSubview(view);

    plat::Array keys;
    plat::Array translation;
    plat::Array pronunciation;
    for (int line = 0; line < 100; ++line) {
        // Lines begin 1500 ms apart and last 1200 ms, which leaves a pause of 300 ms.
        keys.push_back(timedLine(1500 * line, "word"));
        translation.push_back(plat::Value(plat::Array{"第" + std::to_string(line) + "行的译文"}));
        pronunciation.push_back(timedLine(1500 * line, "pin"));
    }
    // The keys are the lyric types that setLyrics() then lists as 0, 1 and 2.
    plat::Dictionary lines;
    lines.set("0", plat::Value(std::move(keys)));
    lines.set("1", plat::Value(std::move(translation)));
    lines.set("2", plat::Value(std::move(pronunciation)));
    view->setLyrics(plat::Value(std::move(lines)), {0, 1, 2});
    view->setPlayingTick(1500 * 50 + 700);
    // Lets the first layout and drawing finish before the recorder exists, so they stay out of the
    // figures.
    spinFor(std::chrono::milliseconds(500));

    FrameRecorder frames(gtk);
    plat::Event wheel;
    wheel.type = plat::EventType::ScrollWheel;

    // Glide back: hold the column 200 points off, then let it glide home.
    frames.begin();
    for (int glide = 0; glide < 8; ++glide) {
        // Odd and even rounds start from opposite sides of the playing line.
        wheel.scrollingDeltaY = glide % 2 ? 200 : -200;
        layout->scrollWheel(wheel);
        layout->lyricRollback();
        // The next round waits for this glide to end, for five seconds at most.
        plat::RunLoop::main().runUntil([&] { return !layout->animating(); }, std::chrono::seconds(5));
    }
    frames.report("glide back");

    // Wheel events: 120 a second, turning every half second.
    int sent = 0;
    frames.begin();
    const auto timer = zx_scheduledTimerWithTimeInterval(1.0 / 120, true, [&] {
        // Events 0 to 59 move by -4, 60 to 119 by 4, and so on: 240 points each way. The 360
        // events make three such pairs, so their deltas sum to zero.
        wheel.scrollingDeltaY = (sent / 60) % 2 ? 4 : -4;
        layout->scrollWheel(wheel);
        ++sent;
    });
    // At the full rate 360 events take three seconds; the limit of ten ends the run if the timer
    // lags badly.
    plat::RunLoop::main().runUntil([&] { return sent >= 360; }, std::chrono::seconds(10));
    // The callback refers to main's locals and would go on scrolling, so it is stopped before the
    // report.
    timer->invalidate();
    frames.report("wheel");

    layout->scrollEventEnd();
    view->removeFromSuperview();
    window->close();
    return 0;
}
