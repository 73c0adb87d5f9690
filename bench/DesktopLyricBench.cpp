// The desktop lyric window's frame cost, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/desktop_lyric_bench
//   GDK_SCALE=2 xvfb-run -a -s "-screen 0 2560x1600x24" build/bench/desktop_lyric_bench
// The hub's "playPosition" advances 60 times a second over 10 s of a
// two-row lyric; each step runs the window's drawing pass and one GTK draw
// of the window. Prints the mean and 99th-percentile frame time and the
// main thread's CPU share of those 10 s.
#include "foundation/config/DefaultConfig.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/desktop/DesktopViewController.h"
#include "lyrics/settings/LyricSettingView.h"
#include "lyrics/view/LyricView.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Window.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <vector>

namespace {

constexpr int kFramesPerSecond = 60;
constexpr int kSeconds = 10;

plat::DesktopBackend& desktop() {
    static const std::unique_ptr<plat::DesktopBackend> backend = [] {
        std::string why;
        auto opened = plat::DesktopBackend::open(why);
        if (!opened) {
            std::fprintf(stderr, "desktop_lyric_bench needs a display: %s\n", why.c_str());
            std::exit(1);
        }
        return opened;
    }();
    return *backend;
}

double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Two rows: key lines, each of three timed words, and their translations.
plat::Value twoRowLyric() {
    plat::Array lines;
    plat::Array translations;
    for (std::int64_t index = 0; index < 20; ++index) {
        const std::int64_t begin = index * 3000;
        plat::Array words;
        for (std::int64_t word = 0; word < 3; ++word) {
            words.push_back(plat::Value(plat::Array{word * 900, 900, word == 0 ? "夜空中" : "最亮的星 "}));
        }
        lines.push_back(plat::Value(plat::Array{begin, 2700, "夜空中最亮的星 最亮的星 ", words}));
        translations.push_back(plat::Value(plat::Array{"The brightest star in the night sky"}));
    }
    return plat::Value(plat::Dictionary{{"0", lines}, {"1", translations}});
}

void BM_DesktopLyricFrame(benchmark::State& state) {
    desktop();
    const auto controller = DesktopViewController::getController();
    controller->showWithHandler(nullptr);
    plat::RunLoop::main().runUntil([&] { return controller->lyricHandler() != nullptr; }, std::chrono::seconds(10));
    const auto lyric = controller->lyricView();
    lyric->setLyrics(twoRowLyric(), {0, 1});
    // In place of the title tip, which the position does not move.
    lyric->setShowingTips(false);
    GtkWidget* widget = GTK_WIDGET(plat::DesktopWindowSystem::gtkWindowOf(*controller->window()));
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* target = gdk_window_create_similar_image_surface(
        gtk_widget_get_window(widget), CAIRO_FORMAT_ARGB32, width, height, 0);
    auto& hub = AppNotifyCenter::shared();
    for (auto _ : state) {
        std::vector<double> frames;
        frames.reserve(kFramesPerSecond * kSeconds);
        const double cpuBefore = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFramesPerSecond * kSeconds; ++frame) {
            const auto due = start + std::chrono::microseconds(frame * 1000000 / kFramesPerSecond);
            // The main loop runs between frames, as it does between position reports.
            if (const auto now = std::chrono::steady_clock::now(); now < due) {
                plat::RunLoop::main().runUntil([] { return false; },
                                               std::chrono::duration_cast<std::chrono::milliseconds>(due - now));
            }
            const auto began = std::chrono::steady_clock::now();
            hub.updateValue(plat::Value(std::int64_t(frame) * 1000 / kFramesPerSecond), "playPosition",
                            HubValueKind::PlayAttribute, true);
            cairo_t* cr = cairo_create(target);
            gtk_widget_draw(widget, cr);
            cairo_destroy(cr);
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = threadCpuSeconds() - cpuBefore;
        std::sort(frames.begin(), frames.end());
        const double mean = std::accumulate(frames.begin(), frames.end(), 0.0) / double(frames.size());
        const double p99 = frames[frames.size() * 99 / 100];
        state.counters["mean_ms"] = mean;
        state.counters["p99_ms"] = p99;
        state.counters["cpu_percent"] = 100 * cpu / wall;
        std::printf("frames %zu at scale %d: mean %.3f ms, 99th percentile %.3f ms, main thread CPU %.1f %%\n",
                    frames.size(), gtk_widget_get_scale_factor(widget), mean, p99, 100 * cpu / wall);
    }
    cairo_surface_destroy(target);
    controller->hideWithHandler(nullptr);
}
BENCHMARK(BM_DesktopLyricFrame)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    const auto home = std::filesystem::temp_directory_path() / ("desktop_lyric_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    ::setenv("PLIMO_HOME", home.c_str(), 1);
    const auto settings = home / "config.plist";
    AppNotifyCenter::shared().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
    ZQDispatch::shared();
    LyricSettingView::registerInterfaces();
    DesktopViewController::registerClasses();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
