// How long the download centre takes to start on the main thread, where
// launch waits for it: the network object with its UDP port search, the
// peer-to-peer manager's worker and the engine's pool and tick loop. The
// tear-down is left out of the figure.
#include "download/center/ZQDownloadCenter.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_DownloadCentreStart(benchmark::State& state) {
    plat::Reachability reachability;
    for (auto _ : state) {
        ZQDownloadCenterOptions options;
        options.reachability = &reachability;
        auto centre = std::make_unique<ZQDownloadCenter>(std::move(options));
        benchmark::DoNotOptimize(centre.get());
        state.PauseTiming();
        centre.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DownloadCentreStart)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
