// Cost of the 3D effect on one 1024-frame stereo block, with its renderer
// installed: at 44.1 kHz, the renderer's own rate (no conversion), and at
// 48 kHz, converted to the renderer's format and back. "us_per_block" is
// the time per block in microseconds; "core_percent" the share of one core
// that playing in real time takes. The console prints both with a bare "s"
// after the figure: "core_percent=0.9s" means 0.9 %.
#include "EffectBlocks.h"
#include "engine/effects/KrAIT3DEffect.h"

#include <benchmark/benchmark.h>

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
    bench::runEffectBlocks(state, effect, rate, kFrames);
}
BENCHMARK(KrAIT3DEffectBlock)->ArgName("rate")->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

}  // namespace
