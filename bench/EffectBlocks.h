#pragma once

// Block-by-block runs of an effect on music-like stereo, as the audio
// output feeds it, and the figures every effect benchmark reports:
// "us_per_block", the time per block in microseconds, and "core_percent",
// the share of one core that playing in real time takes.
#include "engine/effects/AudioEffect.h"
#include "support/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

inline void reportPerBlock(benchmark::State& state, int rate, int frames) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["us_per_block"] =
        benchmark::Counter(iterations * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] = benchmark::Counter(iterations * (static_cast<double>(frames) / rate) / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// Runs `effect` on one `frames`-frame stereo block per iteration, the copy
/// refreshing the block included, and reports the figures.
inline void runEffectBlocks(benchmark::State& state, PlimoPlayer::AudioEffect& effect, int rate, int frames) {
    constexpr std::size_t kChannels = 2;
    const std::vector<short> source = test::musicLikeStereo(rate, 10);
    std::vector<short> block(static_cast<std::size_t>(frames) * kChannels);
    const int size = static_cast<int>(block.size() * sizeof(short));
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
        at = (at + block.size()) % (source.size() - block.size());
        effect.run(block.data(), size, nullptr, nullptr);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    reportPerBlock(state, rate, frames);
}

}  // namespace bench
