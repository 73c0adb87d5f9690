// The video view's quality popover on the desktop back-end, run by hand
// under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/mv_popover_bench
// From the quality control's click (its action, as the release sends it)
// until the popover's window is mapped on the display, 20 times a run:
// the counters give the minimum and the median in milliseconds.
#include "foundation/controls/PolymButton.h"
#include "mv/MVView.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Popover.h"
#include "platform/view/Window.h"
#include "support/ProgramViewContext.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Builds a borderless window around the video view, with a bottom bar and quality button put
// together by hand, then clicks that button repeatedly and times how long its popover takes to
// reach the display. Waiting is done by pumping the main run loop until a condition holds, so
// window events are handled on the same thread that measures. Setup happens once before the
// benchmark loop. The samples are timed by hand inside it and reduced to counters afterwards.
constexpr int kSamples = 20;

plat::DesktopBackend& desktop() {
    static const std::unique_ptr<plat::DesktopBackend> backend = [] {
        std::string why;
        auto opened = plat::DesktopBackend::open(why);
        if (!opened) {
            std::fprintf(stderr, "mv_popover_bench needs a display: %s\n", why.c_str());
            std::exit(1);
        }
        return opened;
    }();
    return *backend;
}

bool spin(const std::function<bool()>& done) { return plat::RunLoop::main().runUntil(done, std::chrono::seconds(30)); }

bool mapped(const std::shared_ptr<plat::Window>& window) {
    // A null window counts as not mapped, so this can be polled before a popover has a window.
    GtkWindow* gtk = window ? plat::DesktopWindowSystem::gtkWindowOf(*window) : nullptr;
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

void BM_QualityPopoverMapped(benchmark::State& state) {
    desktop();
    const auto window = plat::Window::create({0, 0, 640, 360}, plat::kWindowStyleBorderless);
    const auto view = MVView::create(test::programViewContext(), {0, 0, 640, 360});
    MVView::Outlets outlets;
    outlets.bottomBar = std::make_shared<plat::View>(plat::Rect{0, 290, 640, 70});
    outlets.qualityButton = PolymButton::create({460, 30, 50, 28});
    outlets.qualityButton->setTarget(view);
    outlets.qualityButton->setAction("qualityClick:");
    outlets.bottomBar->addSubview(outlets.qualityButton);
    view->addSubview(outlets.bottomBar);
    // Keeps its own reference to the button, because the next line moves the outlets away and
    // leaves the local pointer empty.
    const auto control = outlets.qualityButton;
    view->setOutlets(std::move(outlets));
    view->awakeFromNib();
    view->outlets().bottomBar->setHidden(false);
    view->setMvQuality(MvQuality::kHigh, {kMvQualities.begin(), kMvQualities.end()});
    window->contentView()->addSubview(view);
    window->makeKeyAndOrderFront();
    if (!spin([&] { return mapped(window); })) state.SkipWithError("the window never mapped");

    std::vector<double> samples;
    for (auto _ : state) {
        samples.clear();
        for (int i = 0; i < kSamples; ++i) {
            const auto start = std::chrono::steady_clock::now();
            control->sendAction();
            // The popover is tested first, since there may be none yet when polling starts.
            const bool shown = spin([&] { return view->qualityPopover() && mapped(view->qualityPopover()->window()); });
            const auto end = std::chrono::steady_clock::now();
            if (!shown) {
                state.SkipWithError("the popover never mapped");
                return;
            }
            samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            // Closing falls after the end time was taken, so it adds nothing to the sample.
            view->qualityPopover()->close();
            spin([] { return true; });
        }
    }
    std::sort(samples.begin(), samples.end());
    state.counters["min_ms"] = samples.front();
    // With 20 samples this is index 10, the eleventh smallest: the upper of the two middle values,
    // not their average.
    state.counters["median_ms"] = samples[samples.size() / 2];
    window->close();
}
// One iteration already holds the 20 clicks, so the benchmark's own time covers them together,
// closing included; the counters give the time per click.
BENCHMARK(BM_QualityPopoverMapped)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
