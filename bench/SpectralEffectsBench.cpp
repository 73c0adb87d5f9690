// Cost of the integer FFT beside the outside float FFT of the same size
// (forward plus inverse, both in one run), and of the denoiser and the
// harmony voices on one 1024-frame 44.1 kHz stereo block through the entry
// the audio output calls. "rt_fraction" is the processing time as a
// fraction of the block's playing time (the console prints it with a time
// suffix: "41.2us" means 0.0000412), that is the share of one core.
#include "engine/core/Allocation.h"
#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/FixedFft.h"

#include <benchmark/benchmark.h>
#include <kissfft/kiss_fft.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

using PlimoPlayer::AudioEffect;
using PlimoPlayer::FixedComplex;
using PlimoPlayer::FixedFft;

constexpr int kRate = 44100;
constexpr int kFrames = 1024;
constexpr double kBlockSeconds = double(kFrames) / kRate;

void FixedFftRoundTrip(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    FixedFft fft(n);
    std::mt19937 generator(1);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<FixedComplex> source(n);
    for (auto& value : source) value = {sample(generator), sample(generator)};
    std::vector<FixedComplex> x(n);
    for (auto _ : state) {
        std::memcpy(x.data(), source.data(), sizeof(FixedComplex) * n);
        fft.forward(x.data());
        fft.inverse(x.data());
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FixedFftRoundTrip)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);

void FloatFftRoundTrip(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kiss_fft_cfg forward = kiss_fft_alloc(n, 0, nullptr, nullptr);
    kiss_fft_cfg inverse = kiss_fft_alloc(n, 1, nullptr, nullptr);
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> sample(-32768.0f, 32767.0f);
    std::vector<kiss_fft_cpx> source(n);
    for (auto& value : source) value = {sample(generator), sample(generator)};
    std::vector<kiss_fft_cpx> spectrum(n);
    std::vector<kiss_fft_cpx> back(n);
    for (auto _ : state) {
        kiss_fft(forward, source.data(), spectrum.data());
        kiss_fft(inverse, spectrum.data(), back.data());
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(forward);
    kiss_fft_free(inverse);
}
BENCHMARK(FloatFftRoundTrip)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);

// Speech-like input: a few harmonics over quiet noise.
std::vector<short> voiceBlock(int block) {
    std::mt19937 generator(static_cast<unsigned>(block));
    std::uniform_int_distribution<int> noise(-200, 200);
    std::vector<short> pcm(kFrames * 2);
    for (int i = 0; i < kFrames; ++i) {
        const double t = double(block * kFrames + i) / kRate;
        double value = 0.0;
        for (int h = 1; h <= 4; ++h) value += 3000.0 / h * std::sin(2.0 * std::numbers::pi * 220.0 * h * t);
        pcm[2 * i] = static_cast<short>(value + noise(generator));
        pcm[2 * i + 1] = static_cast<short>(value + noise(generator));
    }
    return pcm;
}

void SpectralEffectBlock(benchmark::State& state) {
    auto effect = AudioEffect::create(static_cast<PlimoPlayer::EffectType>(state.range(0)));
    if (!effect || effect->open(kRate, 2) != 0) {
        state.SkipWithError("effect not available");
        return;
    }
    std::vector<std::vector<short>> sources;
    for (int b = 0; b < 16; ++b) sources.push_back(voiceBlock(b));
    std::vector<short> block(kFrames * 2);
    const int bytes = static_cast<int>(block.size() * sizeof(short));
    size_t next = 0;
    for (auto _ : state) {
        std::memcpy(block.data(), sources[next++ % sources.size()].data(), bytes);
        char* out = nullptr;
        int outSize = 0;
        effect->run(block.data(), bytes, &out, &outSize);
        if (out != nullptr) PlimoPlayer::engineRelease(out);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(effect->name());
    state.counters["rt_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 101 the denoiser, 10 the harmony voices.
BENCHMARK(SpectralEffectBlock)->ArgName("type")->Arg(101)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
