// Cost of the 3D effect on one 1024-frame stereo block, with its renderer
// installed: at 44.1 kHz, the renderer's own rate (no conversion), and at
// 48 kHz, converted to the renderer's format and back. "us_per_block" is
// the time per block in microseconds; "core_percent" the share of one core
// that playing in real time takes. The console prints both with a bare "s"
// after the figure: "core_percent=0.9s" means 0.9 %.
#include "engine/effects/KrAIT3DEffect.h"
#include "support/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kFrames = 1024;

bool waitForRenderer(PlimoPlayer::KrAIT3DEffect& effect) {
    for (int tries = 0; tries < 10000; ++tries) {
        if (effect.hasRenderer()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void KrAIT3DEffectBlock(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    PlimoPlayer::KrAIT3DEffect effect;
    effect.open(rate, kChannels);
    effect.setEnable(false);
    effect.setEnable(true);
    if (!waitForRenderer(effect)) {
        state.SkipWithError("the renderer was not built");
        return;
    }
    const std::vector<short> source = test::musicLikeStereo(rate, 10);
    std::vector<short> block(kFrames * kChannels);
    const int size = static_cast<int>(block.size() * sizeof(short));
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + at, block.size(), block.begin());
        at = (at + block.size()) % (source.size() - block.size());
        effect.run(block.data(), size, nullptr, nullptr);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["us_per_block"] =
        benchmark::Counter(iterations * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] = benchmark::Counter(iterations * (double(kFrames) / rate) / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(KrAIT3DEffectBlock)->ArgName("rate")->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

}  // namespace
