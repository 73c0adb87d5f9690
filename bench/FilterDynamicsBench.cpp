// Cost of the engines' filter and dynamics building blocks on one
// 1024-frame 44.1 kHz stereo block: a pair of look-ahead limiters (float
// and Q24) on programme below the threshold (no tree walk) and four times
// too loud (limiting throughout, walking the tree every sample), the float
// automatic gain, and a pair of 8 kHz low-pass sections. "us_per_block" is
// the time per block in microseconds; "core_percent" the share of one core
// that running in real time takes (a block lasts 23.2 ms). The console
// prints both with a bare "s" after the figure: "core_percent=0.4s" means
// 0.4 %. They count towards the effect chain's goal of under 2 %
// (effect_chain_bench).
#include "engine/effects/dsp/ACAutoGain.h"
#include "engine/effects/dsp/APMultiBiquad.h"
#include "engine/effects/dsp/LookAheadLimiter.h"
#include "support/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace {

using namespace PlimoPlayer;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrames = 1024;
constexpr double kBlockSeconds = static_cast<double>(kFrames) / kRate;

/// Ten seconds of music-like stereo at full scale 1.0 times `scale`.
std::vector<float> programme(float scale) {
    std::vector<float> out;
    for (const short s : test::musicLikeStereo(kRate, 10)) out.push_back(s / 32767.0f * scale);
    return out;
}

void report(benchmark::State& state) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["us_per_block"] =
        benchmark::Counter(iterations * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] = benchmark::Counter(iterations * kBlockSeconds / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// Walks through the source a block at a time, handing each block to `run`.
template <typename Sample, typename Run>
void blocks(benchmark::State& state, const std::vector<Sample>& source, Run run) {
    std::vector<Sample> block(kFrames * kChannels);
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + at, block.size(), block.begin());
        at = (at + block.size()) % (source.size() - block.size());
        run(block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

template <typename Limiter>
void LimiterPair(benchmark::State& state) {
    // Arg 0: a quarter of full scale, never limiting; 1: four times full
    // scale, limiting throughout.
    const float scale = state.range(0) == 0 ? 0.25f : 4.0f;
    std::vector<typename Limiter::Sample> source;
    for (const float x : programme(scale)) {
        if constexpr (std::is_floating_point_v<typename Limiter::Sample>) {
            source.push_back(x);
        } else {
            source.push_back(static_cast<int32_t>(std::lround(x * Limiter::NumberFormat::kOne)));
        }
    }
    Limiter limiters[kChannels];
    blocks(state, source, [&](typename Limiter::Sample* block) {
        for (int i = 0; i < kFrames * kChannels; ++i) block[i] = limiters[i % kChannels].Process(block[i]);
    });
    state.SetLabel(state.range(0) == 0 ? "idle" : "limiting");
}
BENCHMARK(LimiterPair<C3DLimiter>)->ArgName("loud")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(LimiterPair<Q24Limiter>)->ArgName("loud")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void AutoGain(benchmark::State& state) {
    ACAutoGain gain;
    gain.setParameters(1.0f, 1.0f, 4.0f);
    blocks(state, programme(0.5f), [&](float* block) { gain.process(block, kFrames); });
}
BENCHMARK(AutoGain)->Unit(benchmark::kMicrosecond);

void LowPassPair(benchmark::State& state) {
    APMultiBiquad sections[kChannels];
    for (APMultiBiquad& s : sections) s.design(0, false, 0.0, 8000.0, kRate, 1.0);
    blocks(state, programme(0.5f), [&](float* block) {
        for (int i = 0; i < kFrames * kChannels; ++i) block[i] = sections[i % kChannels].Process(block[i]);
    });
}
BENCHMARK(LowPassPair)->Unit(benchmark::kMicrosecond);

}  // namespace
