// Latency of one picture load through the image loader, for a 500 x 500
// JPEG, in one run: a memory hit, a disk hit (read and decode) and a fetch
// from a loopback server (HTTP, checks, decode, disk write). Each includes
// the hop of the completion to the main queue.
#include "platform/graphics/ImageLoader.h"
#include "platform/runloop/RunLoop.h"
#include "support/ImageServer.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Setup {
    test::ImageServer server;
    test::TempDir cacheFolder;
    std::string url;

    Setup() {
        const auto made =
            test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=500x500", "-frames:v",
                              "1", "-update", "1", (server.folder() / "picture.jpg").string()});
        if (made.exitCode != 0) std::abort();
        url = server.url("picture.jpg");
    }

    std::shared_ptr<plat::ImageLoader> loader() const {
        return std::make_shared<plat::ImageLoader>(std::make_shared<plat::ImageCache>("images", cacheFolder.path()),
                                                   plat::ImageFetcher::shared());
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void loadAndWait(benchmark::State& state, const plat::ImageLoader& loader, const std::string& url) {
    bool done = false;
    bool loaded = false;
    loader.load(url, [&](const auto& image, const auto&) {
        loaded = image != nullptr;
        done = true;
    });
    plat::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30));
    if (!loaded) state.SkipWithError("the picture did not load");
}

void BM_MemoryHit(benchmark::State& state) {
    const auto loader = setup().loader();
    loadAndWait(state, *loader, setup().url);
    for (auto _ : state) loadAndWait(state, *loader, setup().url);
}

void BM_DiskHit(benchmark::State& state) {
    loadAndWait(state, *setup().loader(), setup().url);
    for (auto _ : state) {
        state.PauseTiming();
        const auto loader = setup().loader();  // an empty memory cache
        state.ResumeTiming();
        loadAndWait(state, *loader, setup().url);
    }
}

void BM_NetworkFetch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto loader = setup().loader();
        loader->imageCache()->removeFromDisk(setup().url);
        state.ResumeTiming();
        loadAndWait(state, *loader, setup().url);
    }
}

BENCHMARK(BM_MemoryHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NetworkFetch)->Unit(benchmark::kMicrosecond);

}  // namespace
