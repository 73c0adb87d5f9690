// Cost of the bass effect on one 1024-frame 44.1 kHz stereo block, through
// the entry the audio output calls, with dynamic bass and clear voice both
// on and both off (the limiters and the queues still run). "us_per_block"
// is the time per block in microseconds; "core_percent" the share of one
// core that playing in real time takes (a block lasts 23.2 ms). The console
// prints both with a bare "s" after the figure: "core_percent=0.4s" means
// 0.4 %. The whole chain's goal is under 2 % (effect_chain_bench); the copy
// refreshing the block is part of the figure.
#include "EffectBlocks.h"
#include "engine/effects/AudioEffect.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using PlimoPlayer::AudioEffect;
using PlimoPlayer::effect_param_t;
using PlimoPlayer::EffectType;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrames = 1024;

void BassEffectBlock(benchmark::State& state) {
    const std::int32_t on = static_cast<std::int32_t>(state.range(0));
    const std::int32_t fields[] = {0, 1, on, on};
    std::vector<char> bytes(sizeof fields);
    std::memcpy(bytes.data(), fields, sizeof fields);
    const effect_param_t param{8, 8, bytes.data()};
    auto effect = AudioEffect::create(EffectType::Bass);
    if (!effect || effect->open(kRate, kChannels) != 0 || effect->setParameter(&param) != 0) {
        state.SkipWithError("effect not available");
        return;
    }
    bench::runEffectBlocks(state, *effect, kRate, kFrames);
}
BENCHMARK(BassEffectBlock)->ArgName("switches_on")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
