// Cost of the electric voice on one 1024-frame 44.1 kHz stereo block, with
// the correction off (the one-segment delay only) and on (pitch tracking
// per block, note snapping per segment end and the resampling), once the
// first segment has filled. "us_per_block" and "core_percent" as in
// EffectBlocks.h; "segment_bytes" and "output_bytes" are its memory: the
// two segments and the output area.
#include "EffectBlocks.h"

#include "engine/effects/ElectricEffect.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 1024;

void ElectricBlock(benchmark::State& state) {
    PlimoPlayer::ElectricEffect effect;
    if (effect.open(kRate, 2) != 0) {
        state.SkipWithError("the effect did not open");
        return;
    }
    effect.setEnable(state.range(0) != 0);
    // Past the first segment, so that every block is played.
    const std::vector<short> music = test::musicLikeStereo(kRate, 3);
    std::vector<short> block(kFrames * 2);
    for (size_t at = 0; at + block.size() <= music.size(); at += block.size()) {
        std::copy_n(music.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
        effect.run(block.data(), static_cast<int>(block.size() * sizeof(short)), nullptr, nullptr);
    }
    bench::runEffectBlocks(state, effect, kRate, kFrames);
    state.counters["segment_bytes"] = static_cast<double>(effect.processor()->segmentBytes());
    state.counters["output_bytes"] = static_cast<double>(effect.outputBytes());
}
BENCHMARK(ElectricBlock)->ArgName("correction")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
