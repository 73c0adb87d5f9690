// Cost of each effect on one 100 ms stereo block at 44.1 kHz, through the
// entry the audio output calls. "rt_fraction" is the processing time as a
// fraction of the block's playing time; the console prints it with a time
// suffix ("41.2us" means 0.0000412). Each iteration refreshes the block
// from the same source first, so every run sees music-like input rather
// than its own output; the copy is part of the figure.
#include "engine/effects/AudioEffect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

using PlimoPlayer::AudioEffect;
using PlimoPlayer::effect_param_t;

constexpr int kRate = 44100;
constexpr int kFrames = kRate / 10;
constexpr double kBlockSeconds = 0.1;

// Two tones and some noise at a moderate level, so the volume boost has
// room to work and the bass boost and surround do not clip throughout.
std::vector<short> sourceBlock() {
    std::mt19937 generator(1);
    std::uniform_int_distribution<int> noise(-300, 300);
    std::vector<short> pcm(kFrames * 2);
    for (int i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double low = 2500.0 * std::sin(2.0 * std::numbers::pi * 80.0 * t);
        const double high = 1200.0 * std::sin(2.0 * std::numbers::pi * 1800.0 * t);
        pcm[2 * i] = static_cast<short>(low + high + noise(generator));
        pcm[2 * i + 1] = static_cast<short>(low - high + noise(generator));
    }
    return pcm;
}

void EffectBlock(benchmark::State& state) {
    const auto type = static_cast<PlimoPlayer::EffectType>(state.range(0));
    int32_t setting[2] = {0, static_cast<int32_t>(state.range(1))};
    const effect_param_t record{4, 4, reinterpret_cast<char*>(setting)};
    auto effect = AudioEffect::create(type);
    if (!effect || effect->open(kRate, 2) != 0 || effect->setParameter(&record) != 0) {
        state.SkipWithError("effect not available");
        return;
    }
    const std::vector<short> source = sourceBlock();
    std::vector<short> block(source.size());
    const int bytes = static_cast<int>(block.size() * sizeof(short));
    for (auto _ : state) {
        std::memcpy(block.data(), source.data(), bytes);
        effect->run(block.data(), bytes, nullptr, nullptr);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(effect->name());
    state.counters["rt_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// {type, key-0 value}: bass boost at full strength, surround at 50 %,
// volume boost towards 80 dB.
BENCHMARK(EffectBlock)->ArgNames({"type", "setting"})->Args({6, 20})->Args({7, 50})->Args({8, 80});

}  // namespace
