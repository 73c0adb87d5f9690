// The desktop lyric window's costs, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/desktop_lyric_bench
//   GDK_SCALE=2 xvfb-run -a -s "-screen 0 2560x1600x24" build/bench/desktop_lyric_bench
// Frames: the hub's "playPosition" advances 60 times a second over 10 s of
// a two-row lyric; each step runs the window's drawing pass and one GTK
// draw of the window. Prints the mean and 99th-percentile frame time and
// the main thread's CPU share of those 10 s.
// Parse to first frame: a 300-line zql record saved in the lyric folder,
// an automatic lookup of its song, and the first GTK draw of the window
// showing its line. Prints the min and median over the runs of the parse
// (the record's bytes alone), the lookup up to its answer on the main
// thread (read, parse on its queue, hand-over), the first drawing pass (the
// hub, the driver and the idle restyle, with their image rendering), the
// draw and the whole; the hand-over is the lookup's median less the parse's.
#include "foundation/config/DefaultConfig.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/desktop/DesktopViewController.h"
#include "lyrics/lookup/LyricGetterBLL.h"
#include "lyrics/lookup/LyricManager.h"
#include "lyrics/parser/LyricContent.h"
#include "lyrics/parser/ZQLyricParser.h"
#include "lyrics/settings/LyricSettingView.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewLogicHandler.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/files/AtomicFile.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Base64.h"
#include "platform/value/Json.h"
#include "platform/view/Window.h"
#include "player/playback/PlayingInfo.h"
#include "support/OpenedByName.h"
#include "support/ProgramViewContext.h"
#include "windows/WindowManager.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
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
    const auto controller = test::openedByName<DesktopViewController>(DesktopViewController::kClassName);
    controller->showWithHandler(nullptr);
    plat::RunLoop::main().runUntil([&] { return controller->lyricHandler() != nullptr; }, std::chrono::seconds(10));
    const auto lyric = controller->lyricView();
    lyric->setLyrics(twoRowLyric(), {0, 1});
    // In place of the title tip, which the position does not move.
    lyric->setShowingTips(false);
    GtkWidget* widget = GTK_WIDGET(plat::DesktopWindowSystem::gtkWindowOf(*controller->window()));
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* target =
        gdk_window_create_similar_image_surface(gtk_widget_get_window(widget), CAIRO_FORMAT_ARGB32, width, height, 0);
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
            frames.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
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

constexpr int kRecordLines = 300;
constexpr int kParseRuns = 15;

/// The Base64 content of a zql record: 300 timed lines of eight words,
/// deflated and scrambled into the container.
std::string zqlContent() {
    std::string text = "[ti:Bench]\n[ar:Singer]\n";
    for (int line = 0; line < kRecordLines; ++line) {
        text += "[" + std::to_string(line * 4000) + ",3800]";
        for (int word = 0; word < 8; ++word)
            text += "<" + std::to_string(word * 450) + ",450,0>星光" + std::to_string(word);
        text += "\n";
    }
    uLongf length = compressBound(text.size());
    plat::Bytes packed(length);
    compress(packed.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size());
    packed.resize(length);
    plat::Bytes container{'z', 'q', 'l', '1'};
    const auto& key = ZQLyricParser::kScrambleKey;
    for (std::size_t i = 0; i < packed.size(); ++i) container.push_back(packed[i] ^ key[i % key.size()]);
    return plat::base64Encode(container);
}

/// When the lookup's answer reached the main thread: stamped by the first
/// observer of the answer, ahead of the hub's.
std::optional<std::chrono::steady_clock::time_point> answerArrived;
/// When the hub and the window's driver had taken the answer.
std::optional<std::chrono::steady_clock::time_point> answerTaken;

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

/// Prints the min and median of `values` and answers the median.
double printMinAndMedian(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    std::printf("  %-34s min %8.3f ms, median %8.3f ms\n", what, values.front(), median);
    return median;
}

void BM_DesktopLyricParseToFirstFrame(benchmark::State& state) {
    desktop();
    const auto lyricFolder = std::filesystem::path(std::getenv("PLIMO_HOME")) / "Lyric";
    std::filesystem::create_directories(lyricFolder);
    LyricManager::installServices({lyricFolder, [](const std::string&, const std::filesystem::path&, const std::string&,
                                                   const LyricRequestServices::FileHandler& handler) {
                                       handler(std::nullopt, plat::Error("bench", 1));
                                   }});
    PlayingInfo::installServices({LyricManager::shared(), nullptr});
    auto taken = plat::NotificationCenter::defaultCenter().addObserver(
        LyricManager::kResponseNotification,
        [](const plat::Notification&) { answerTaken = std::chrono::steady_clock::now(); });

    const auto controller = test::openedByName<DesktopViewController>(DesktopViewController::kClassName);
    controller->showWithHandler(nullptr);
    plat::RunLoop::main().runUntil([&] { return controller->lyricHandler() != nullptr; }, std::chrono::seconds(10));
    const auto lyric = controller->lyricView();
    GtkWidget* widget = GTK_WIDGET(plat::DesktopWindowSystem::gtkWindowOf(*controller->window()));
    cairo_surface_t* target = gdk_window_create_similar_image_surface(
        gtk_widget_get_window(widget), CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(widget),
        gtk_widget_get_allocated_height(widget), 0);
    const std::string content = zqlContent();
    const std::string record =
        plat::json::serialize(plat::Value{{"content", content}, {"contenttype", 0}, {"offset", 0}});
    auto& hub = AppNotifyCenter::shared();
    hub.updateValue(plat::Value(1000), "playPosition", HubValueKind::PlayAttribute, false);

    std::vector<double> parse, lookup, pass, draw, whole;
    int run = 0;
    for (auto _ : state) {
        for (int i = 0; i < kParseRuns; ++i, ++run) {
            // A song of its own each run: the lyric cache would answer a repeat.
            const std::string hash = "BENCHHASH" + std::to_string(run);
            const std::string name = "Bench " + std::to_string(run);
            plat::writeFileAtomically(lyricFolder / (hash + ".zql"), record);
            {
                const auto& song = PlayingInfo::shared();
                std::lock_guard lock(*song);
                song->songHash = hash;
                song->songName = name;
                song->duration = 1200000;
                song->UID4Lyric = LyricGetterBLL::getLyricFileNameWithHash(hash, name, std::nullopt).value_or("");
            }
            hub.updateValue(plat::Value::null(), "playLyric", HubValueKind::PlayAttribute, false);

            // The parse alone, of the same bytes, as the lookup's queue runs it.
            const auto parseStart = std::chrono::steady_clock::now();
            const auto parsed = lyricDictionaryFromContent(0, content);
            parse.push_back(milliseconds(std::chrono::steady_clock::now() - parseStart));
            if (!parsed || !parsed->keyLines || parsed->keyLines->size() != kRecordLines) {
                state.SkipWithError("the record did not parse");
                break;
            }

            answerArrived.reset();
            answerTaken.reset();
            const auto start = std::chrono::steady_clock::now();
            LyricManager::shared()->getLyricWithKeyword(name, 1200000, hash, false, LyricManager::CompleteHandler());
            plat::RunLoop::main().runUntil([] { return answerTaken.has_value(); }, std::chrono::seconds(10));
            if (!answerArrived || !answerTaken || !controller->lyricHandler()->downLyric()) {
                state.SkipWithError("no lyric reached the window");
                break;
            }
            // The driver's lyric change restyles the window when the loop is idle.
            plat::RunLoop::main().runOnce();
            const auto restyled = std::chrono::steady_clock::now();
            cairo_t* cr = cairo_create(target);
            gtk_widget_draw(widget, cr);
            cairo_destroy(cr);
            const auto drawn = std::chrono::steady_clock::now();
            if (lyric->drawProvider().getUsefulInfos().empty()) {
                state.SkipWithError("the window drew no line");
                break;
            }
            lookup.push_back(milliseconds(*answerArrived - start));
            pass.push_back(milliseconds(restyled - *answerArrived));
            draw.push_back(milliseconds(drawn - restyled));
            whole.push_back(milliseconds(drawn - start));
            std::filesystem::remove(lyricFolder / (hash + ".zql"));
        }
    }
    if (!whole.empty()) {
        std::printf("parse to first frame, %zu runs of a %d-line zql record at scale %d:\n", whole.size(), kRecordLines,
                    gtk_widget_get_scale_factor(widget));
        const double parsing = printMinAndMedian("parse", parse);
        const double answering = printMinAndMedian("lookup to the main thread", lookup);
        std::printf("  %-34s median %8.3f ms\n", "hand-over (lookup less parse)", answering - parsing);
        printMinAndMedian("first drawing pass", pass);
        printMinAndMedian("draw", draw);
        state.counters["median_ms"] = printMinAndMedian("whole", whole);
    }
    cairo_surface_destroy(target);
    controller->hideWithHandler(nullptr);
    PlayingInfo::installServices({});
}
BENCHMARK(BM_DesktopLyricParseToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const auto home = std::filesystem::temp_directory_path() / ("desktop_lyric_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    ::setenv("PLIMO_HOME", home.c_str(), 1);
    const auto settings = home / "config.plist";
    AppNotifyCenter::shared().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
    // Ahead of the hub's observer, which it adds once the main queue runs.
    auto arrived = plat::NotificationCenter::defaultCenter().addObserver(
        LyricManager::kResponseNotification,
        [](const plat::Notification&) { answerArrived = std::chrono::steady_clock::now(); });
    ZQDispatch::shared();
    LyricSettingView::registerInterfaces(AppNotifyCenter::shared(), WindowManager::shared());
    DesktopViewController::registerClasses(test::programViewContext());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
