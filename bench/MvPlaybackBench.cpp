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

#include "VideoPlaybackRun.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string clipPath;

class VideoView final : public plat::View {
public:
    using View::View;
    std::shared_ptr<plat::Layer> makeBackingLayer() override { return std::make_shared<plat::VideoPlayerLayer>(); }
};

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
        const double cpuBefore = bench::cpuSeconds();
        const auto player = std::make_shared<plat::VideoPlayer>(
            plat::VideoPlayerItem::create(std::make_shared<plat::VideoAsset>("file://" + clipPath)));
        layer->setPlayer(player);
        const auto& item = *player->currentItem();
        plat::RunLoop::main().runUntil([&] { return item.status() != plat::VideoPlayerItem::Status::Unknown; },
                                       std::chrono::seconds(30));
        if (item.status() != plat::VideoPlayerItem::Status::ReadyToPlay) {
            state.SkipWithError("the clip did not open");
            return;
        }
        bench::playToTheEnd(state, *player, std::chrono::steady_clock::now(), cpuBefore);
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
