// Cost of the delay surround on one 1024-frame 44.1 kHz stereo block, and
// of the binaural renderer per 128-frame block and per 1024 frames (eight
// blocks), beside the same four convolutions per block (two sources, two
// ears, 128 taps) done directly in the time domain. "us_per_block" is the
// time per benchmarked unit in microseconds; "core_percent" the share of one
// core that playing it in real time takes. The console prints both with a
// bare "s" after the figure: "core_percent=0.4s" means 0.4 %. The effect
// chain's goal is under 2 %.
#include "EffectBlocks.h"
#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/HrirSet.h"
#include "engine/effects/dsp/KrAIT3DRender.h"
#include "support/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using PlimoPlayer::AudioEffect;
using PlimoPlayer::effect_param_t;
using PlimoPlayer::EffectType;

constexpr int kRate = 44100;
constexpr int kChannels = 2;

void SurroundEffectBlock(benchmark::State& state) {
    constexpr int kFrames = 1024;
    const std::int32_t fields[] = {0, 1, 2, 80, 250, 800};
    std::vector<char> bytes(sizeof fields);
    std::memcpy(bytes.data(), fields, sizeof fields);
    const effect_param_t param{12, 12, bytes.data()};
    auto effect = AudioEffect::create(EffectType::Surround);
    if (!effect || effect->open(kRate, kChannels) != 0 || effect->setParameter(&param) != 0) {
        state.SkipWithError("effect not available");
        return;
    }
    bench::runEffectBlocks(state, *effect, kRate, kFrames);
}
BENCHMARK(SurroundEffectBlock)->Unit(benchmark::kMicrosecond);

/// Runs the renderer over `blocks` 128-frame blocks per iteration.
void RendererBlocks(benchmark::State& state) {
    constexpr int kBlock = 128;
    const int blocks = static_cast<int>(state.range(0));
    PlimoPlayer::KrAIT3DRenderHandle render = PlimoPlayer::makeKrAIT3DRender();
    if (!render || !render->Init(kRate, kBlock)) {
        state.SkipWithError("renderer not available");
        return;
    }
    const std::vector<short> source = test::musicLikeStereo(kRate, 10);
    std::vector<short> block(size_t(kBlock) * kChannels * size_t(blocks));
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + at, block.size(), block.begin());
        at = (at + block.size()) % (source.size() - block.size());
        for (int b = 0; b < blocks; ++b) render->Process(block.data() + b * kBlock * 2, block.data() + b * kBlock * 2);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    bench::reportPerBlock(state, kRate, kBlock * blocks);
}
BENCHMARK(RendererBlocks)->ArgName("blocks")->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

/// The renderer's four convolutions per block done directly: each output
/// sample sums 128 products over the input history.
void DirectConvolutionBlocks(benchmark::State& state) {
    constexpr int kBlock = 128;
    constexpr int kTaps = PlimoPlayer::kHrirTaps;
    const int blocks = static_cast<int>(state.range(0));
    std::array<std::vector<float>, 4> responses;
    for (size_t r = 0; r < responses.size(); ++r) {
        const int16_t* taps = PlimoPlayer::kHrirSet.data + r * kTaps;
        for (int t = 0; t < kTaps; ++t) responses[r].push_back(float(taps[t]) / 32767.0f);
    }
    const std::vector<short> source = test::musicLikeStereo(kRate, 10);
    // Each source's history: the last kTaps - 1 samples, then the block.
    std::array<std::vector<float>, 2> history{std::vector<float>(kTaps - 1 + kBlock),
                                              std::vector<float>(kTaps - 1 + kBlock)};
    std::vector<float> out(size_t(kBlock) * 2);
    size_t at = 0;
    for (auto _ : state) {
        for (int b = 0; b < blocks; ++b) {
            for (int s = 0; s < 2; ++s) {
                std::copy(history[s].end() - (kTaps - 1), history[s].end(), history[s].begin());
                for (int j = 0; j < kBlock; ++j) history[s][kTaps - 1 + j] = source[at + 2 * j + s] * (1.0f / 32768.0f);
            }
            at = (at + kBlock * 2) % (source.size() - kBlock * 2);
            for (int j = 0; j < kBlock; ++j) {
                float ears[2] = {0.0f, 0.0f};
                for (int s = 0; s < 2; ++s) {
                    const float* x = history[s].data() + kTaps - 1 + j;
                    for (int e = 0; e < 2; ++e) {
                        const std::vector<float>& h = responses[size_t(2 * s + e)];
                        float sum = 0.0f;
                        for (int k = 0; k < kTaps; ++k) sum += h[size_t(k)] * x[-k];
                        ears[e] += sum;
                    }
                }
                out[size_t(2 * j)] = ears[0];
                out[size_t(2 * j + 1)] = ears[1];
            }
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    bench::reportPerBlock(state, kRate, kBlock * blocks);
}
BENCHMARK(DirectConvolutionBlocks)->ArgName("blocks")->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
