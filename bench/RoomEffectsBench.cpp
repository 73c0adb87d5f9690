// Cost of the room reverb (mode 3, harmonics on), the automatic gain and the
// voice compressor (below and above its -20 dB threshold) on one 1024-frame
// 44.1 kHz stereo block. "us_per_block" is the time per block in
// microseconds; "core_percent" the share of one core that playing it in real
// time takes. The console prints both with a bare "s" after the figure:
// "core_percent=0.4s" means 0.4 %.
#include "engine/core/Allocation.h"
#include "engine/effects/AudioEffect.h"
#include "support/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using PlimoPlayer::AudioEffect;
using PlimoPlayer::effect_param_t;
using PlimoPlayer::EffectType;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrames = 1024;

void reportPerBlock(benchmark::State& state) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["us_per_block"] =
        benchmark::Counter(iterations * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] = benchmark::Counter(iterations * (double(kFrames) / kRate) / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// Runs blocks of `source` through an effect of `type`, set up with one
/// record of `keys` and `values` when there are keys.
void runEffectBlocks(benchmark::State& state, EffectType type, std::vector<std::int32_t> keys,
                     const std::vector<std::int32_t>& values, const std::vector<short>& source) {
    auto effect = AudioEffect::create(type);
    if (!effect || effect->open(kRate, kChannels) != 0) {
        state.SkipWithError("effect not available");
        return;
    }
    if (!keys.empty()) {
        std::vector<std::int32_t> bytes = std::move(keys);
        const auto psize = static_cast<std::int32_t>(4 * bytes.size());
        bytes.insert(bytes.end(), values.begin(), values.end());
        const effect_param_t record{psize, static_cast<std::int32_t>(4 * values.size()),
                                    reinterpret_cast<char*>(bytes.data())};
        effect->setParameter(&record);
    }
    std::vector<short> block(kFrames * kChannels);
    const int size = static_cast<int>(block.size() * sizeof(short));
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + at, block.size(), block.begin());
        at = (at + block.size()) % (source.size() - block.size());
        char* out = nullptr;
        int outSize = 0;
        effect->run(block.data(), size, &out, &outSize);
        if (out != nullptr) PlimoPlayer::engineRelease(out);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    reportPerBlock(state);
}

std::vector<short> toneAt(double peakDb) {
    std::vector<short> tone(size_t(kRate) * 2 * kChannels);
    const double amplitude = 32767.0 * std::pow(10.0, peakDb / 20.0);
    for (size_t i = 0; i < tone.size() / kChannels; ++i) {
        const auto value =
            static_cast<short>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate)));
        tone[i * 2] = value;
        tone[i * 2 + 1] = value;
    }
    return tone;
}

void ReverbRoom3WithHarmonics(benchmark::State& state) {
    runEffectBlocks(state, EffectType::Reverb, {0, 1, 3, 5}, {3, 2, 50, 20}, test::musicLikeStereo(kRate, 10));
}
BENCHMARK(ReverbRoom3WithHarmonics)->Unit(benchmark::kMicrosecond);

void AutomaticGain(benchmark::State& state) {
    runEffectBlocks(state, EffectType::AGC, {}, {}, test::musicLikeStereo(kRate, 10));
}
BENCHMARK(AutomaticGain)->Unit(benchmark::kMicrosecond);

void VoiceCompressor(benchmark::State& state) {
    runEffectBlocks(state, EffectType::DRC, {}, {}, toneAt(static_cast<double>(state.range(0))));
}
// -30 dBFS stays below the threshold; 0 dBFS is compressed and limited.
BENCHMARK(VoiceCompressor)->ArgName("peak_db")->Arg(-30)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
