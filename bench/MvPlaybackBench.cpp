// A music video played to its end by plat::VideoPlayer in a 1280x720
// window of the desktop back-end, its sound on the null sink (paced like a
// device). Run by hand under a display, or through bench/mvplay-compare.sh:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mv_playback_bench CLIP
// CLIP defaults to 30 s of 1280x720 H.264 at 30 fps with AAC, made with
// ffmpeg in a temporary folder. Prints the pictures shown per second and
// dropped, the A/V offset (mean and 95th percentile of its size, largest),
// the time to the first picture after the item is ready, the main thread's
// time per picture shown (mean, 99th percentile), the allocations per
// picture once warm, and the CPU seconds of this process.
#include "platform/desktop/DesktopBackend.h"
#include "platform/runloop/RunLoop.h"
#include "platform/video/VideoPlayer.h"
#include "platform/video/VideoPlayerLayer.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string clipPath;

class VideoView final : public plat::View {
public:
    using View::View;
    std::shared_ptr<plat::Layer> makeBackingLayer() override { return std::make_shared<plat::VideoPlayerLayer>(); }
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

plat::DesktopBackend& desktop() {
    static const std::unique_ptr<plat::DesktopBackend> backend = [] {
        std::string why;
        auto opened = plat::DesktopBackend::open(why);
        if (!opened) {
            std::fprintf(stderr, "mv_playback_bench needs a display: %s\n", why.c_str());
            std::exit(1);
        }
        return opened;
    }();
    return *backend;
}

/// CPU time of the calling thread, in milliseconds: the main loop's
/// waits do not count.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

double quantile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

void BM_PlayToTheEnd(benchmark::State& state) {
    desktop();
    setenv("PLIMO_AUDIO_SINK", "null", 1);
    for (auto _ : state) {
        const auto window = plat::Window::create({0, 0, 1280, 720}, plat::kWindowStyleBorderless);
        const auto view = std::make_shared<VideoView>(plat::Rect{0, 0, 1280, 720});
        view->setWantsLayer(true);
        window->contentView()->addSubview(view);
        window->makeKeyAndOrderFront();
        const auto layer = std::dynamic_pointer_cast<plat::VideoPlayerLayer>(view->layer());
        const double cpuBefore = cpuSeconds();
        const auto player = std::make_shared<plat::VideoPlayer>(
            plat::VideoPlayerItem::create(std::make_shared<plat::VideoAsset>("file://" + clipPath)));
        layer->setPlayer(player);
        const auto& item = *player->currentItem();
        using Steady = std::chrono::steady_clock;
        plat::RunLoop::main().runUntil([&] { return item.status() != plat::VideoPlayerItem::Status::Unknown; },
                                       std::chrono::seconds(30));
        if (item.status() != plat::VideoPlayerItem::Status::ReadyToPlay) {
            state.SkipWithError("the clip did not open");
            return;
        }
        const Steady::time_point ready = Steady::now();
        std::optional<Steady::time_point> firstPicture;
        // The main thread's CPU time per picture: the main-loop passes that
        // hand pictures over, through the layer to the window drawn.
        std::vector<double> mainMs;
        std::uint64_t warmAllocations = 0;
        std::uint64_t warmPictures = 0;
        int pictures = 0;
        const auto timing = player->addFrameObserver([&] {
            if (!firstPicture) firstPicture = Steady::now();
            ++pictures;
        });
        player->play();
        const Steady::time_point started = Steady::now();
        while (player->rate() > 0 || Steady::now() - started < std::chrono::seconds(1)) {
            const int before = pictures;
            const bool warm = pictures > 30;
            const test::CountedAllocations allocated(test::CountedAllocations::Scope::kThisThread);
            const double t0 = threadCpuMs();
            // Sleeps until there is work, as the application's loop does:
            // a pass that never slept would spin and count as playback.
            plat::RunLoop::main().runInMode(plat::RunLoopMode::Default, std::chrono::milliseconds(5), true);
            const double ms = threadCpuMs() - t0;
            if (pictures > before) {
                mainMs.push_back(ms / (pictures - before));
                if (warm) {
                    warmAllocations += static_cast<std::uint64_t>(allocated.count());
                    warmPictures += static_cast<std::uint64_t>(pictures - before);
                }
            }
            if (Steady::now() - started > std::chrono::seconds(120)) break;
        }
        const double played = std::chrono::duration<double>(Steady::now() - started).count();
        const plat::VideoPlaybackCounters counters = player->counters();
        double mean = 0;
        for (const double ms : mainMs) mean += ms;
        mean = mainMs.empty() ? 0 : mean / static_cast<double>(mainMs.size());
        state.counters["shown_per_s"] = static_cast<double>(counters.framesShown) / played;
        state.counters["shown"] = static_cast<double>(counters.framesShown);
        state.counters["dropped"] = static_cast<double>(counters.framesDropped);
        state.counters["decoded"] = static_cast<double>(counters.framesDecoded);
        const auto& offsets = counters.offsets;
        state.counters["av_mean_size_ms"] =
            offsets.count ? offsets.sumOfSizes / static_cast<double>(offsets.count) * 1000 : 0;
        state.counters["av_p95_size_ms"] = offsets.sizeQuantile(0.95) * 1000;
        state.counters["av_max_ms"] = offsets.largestSize * 1000;
        state.counters["first_picture_ms"] =
            firstPicture ? std::chrono::duration<double, std::milli>(*firstPicture - ready).count() : -1;
        state.counters["main_ms_mean"] = mean;
        state.counters["main_ms_p99"] = quantile(mainMs, 0.99);
        state.counters["allocs_per_picture"] =
            warmPictures ? static_cast<double>(warmAllocations) / static_cast<double>(warmPictures) : 0;
        state.counters["cpu_s"] = cpuSeconds() - cpuBefore;
        window->close();
    }
}
BENCHMARK(BM_PlayToTheEnd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::filesystem::path made;
    if (argc > 1) {
        clipPath = argv[1];
    } else {
        made = std::filesystem::temp_directory_path() / ("mv-playback-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        clipPath = (made / "clip.mp4").string();
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=30 -f lavfi -i "
            "sine=frequency=440:duration=30 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
            clipPath + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not make the clip\n");
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!made.empty()) std::filesystem::remove_all(made);
    return 0;
}
