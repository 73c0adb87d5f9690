// Cost of each equaliser on one 1024-frame 44.1 kHz stereo block, through
// the entry the audio output calls: the player's ten-band equaliser (type
// 18, ten bands on both channels), the five-band fixed-point one (type 0)
// and the five-section shelf equaliser (type 4), each with a shaped
// setting. "us_per_block" is the time per block in microseconds;
// "core_percent" the share of one core that playing in real time takes (a
// block lasts 23.2 ms). The console prints both with a bare "s" after the
// figure: "core_percent=0.4s" means 0.4 %. The whole chain's goal is under
// 2 % (effect_chain_bench); the copy refreshing the block is part of the
// figure.
#include "engine/effects/AudioEffect.h"
#include "support/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using PlimoPlayer::AudioEffect;
using PlimoPlayer::effect_param_t;
using PlimoPlayer::EffectType;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrames = 1024;
constexpr double kBlockSeconds = static_cast<double>(kFrames) / kRate;

template <typename Value>
std::vector<char> record(const std::vector<std::int32_t>& keys, const std::vector<Value>& values) {
    std::vector<char> bytes(keys.size() * sizeof(std::int32_t) + values.size() * sizeof(Value));
    std::memcpy(bytes.data(), keys.data(), keys.size() * sizeof(std::int32_t));
    std::memcpy(bytes.data() + keys.size() * sizeof(std::int32_t), values.data(), values.size() * sizeof(Value));
    return bytes;
}

std::vector<char> settingFor(EffectType type, int* keyBytes) {
    const std::vector<std::int32_t> segments = {40, 30, 10, 0, -10, -20, 0, 20, 30, 40};
    switch (type) {
        case EffectType::Iireq10: *keyBytes = 4; return record<std::int32_t>({0}, segments);
        case EffectType::IIREqualizer: {
            std::vector<std::int32_t> values = segments;
            values.push_back(-8);
            *keyBytes = 8;
            return record<std::int32_t>({0, 1}, values);
        }
        default: *keyBytes = 4; return record<double>({1}, {3, -2, 4, -1, 2, 150, 400, 1200, 3500, 8000});
    }
}

void EqualiserBlock(benchmark::State& state) {
    const auto type = static_cast<EffectType>(state.range(0));
    int keyBytes = 0;
    std::vector<char> setting = settingFor(type, &keyBytes);
    const effect_param_t param{keyBytes, static_cast<int32_t>(setting.size()) - keyBytes, setting.data()};
    auto effect = AudioEffect::create(type);
    if (!effect || effect->open(kRate, kChannels) != 0 || effect->setParameter(&param) != 0) {
        state.SkipWithError("effect not available");
        return;
    }
    const std::vector<short> source = test::musicLikeStereo(kRate, 10);
    std::vector<short> block(kFrames * kChannels);
    const int bytes = static_cast<int>(block.size() * sizeof(short));
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + at, block.size(), block.begin());
        at = (at + block.size()) % (source.size() - block.size());
        effect->run(block.data(), bytes, nullptr, nullptr);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(effect->name());
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["us_per_block"] =
        benchmark::Counter(iterations * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] = benchmark::Counter(iterations * kBlockSeconds / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(EqualiserBlock)->ArgName("type")->Arg(18)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
