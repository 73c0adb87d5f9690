// Cost of the reverb and harmonics building blocks of the effect engine's
// chain B at 44.1 kHz: the reverberator on one 4096-sample mono block
// (full and standard path, preset 0), the reverb stage on one 1024-frame
// stereo block as the engine calls it (its 4096-frame work falls on one
// call in four, averaged here), and a pair of harmonic shapers on 1024
// stereo frames. "us_per_block" is the time per block in microseconds;
// "core_percent" the share of one core that running in real time takes.
// The console prints both with a bare "s" after the figure:
// "core_percent=0.4s" means 0.4 %.
#include "engine/effects/dsp/HarmonicShaper.h"
#include "engine/effects/dsp/ReverbStage.h"
#include "engine/effects/dsp/Reverberator.h"
#include "support/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace PlimoPlayer;

constexpr int kRate = 44100;

/// Ten seconds of music-like stereo at full scale 1.0.
std::vector<float> programme() {
    std::vector<float> out;
    for (const short s : test::musicLikeStereo(kRate, 10)) out.push_back(s / 32767.0f * 0.5f);
    return out;
}

void report(benchmark::State& state, int frames) {
    const double blockSeconds = static_cast<double>(frames) / kRate;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["us_per_block"] =
        benchmark::Counter(iterations * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] = benchmark::Counter(iterations * blockSeconds / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ReverberatorBlock(benchmark::State& state) {
    const bool full = state.range(0) == 1;
    const int map[9] = {0, 1, 2, 2, 2, 2, 2, 2, 2};
    const float angles[9] = {-1.5707964f, 1.5707964f, 0, 0, 0, 0, 0, 0, 0};
    const auto reverb = Reverberator::create(kRate, 2, map, angles);
    reverb->update(kReverbPresets[0], full ? 1 : 0, 1.0f);
    const std::vector<float> stereo = programme();
    std::vector<float> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i] + stereo[2 * i + 1];
    std::vector<std::vector<float>> out(9, std::vector<float>(Reverberator::kBlock));
    std::array<float*, 9> buffers{};
    for (int c = 0; c < 9; ++c) buffers[c] = out[c].data();
    size_t at = 0;
    for (auto _ : state) {
        if (full) reverb->processFull(mono.data() + at, Reverberator::kBlock, buffers);
        else reverb->processStandard(mono.data() + at, Reverberator::kBlock, buffers);
        at = (at + Reverberator::kBlock) % (mono.size() - Reverberator::kBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    report(state, Reverberator::kBlock);
    state.SetLabel(full ? "full" : "standard");
}
BENCHMARK(ReverberatorBlock)->ArgName("full")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

/// Walks through the programme 1024 stereo frames at a time.
template <typename Run>
void stereoBlocks(benchmark::State& state, Run run) {
    constexpr int kFrames = 1024;
    const std::vector<float> source = programme();
    std::vector<float> block(kFrames * 2);
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + at, block.size(), block.begin());
        at = (at + block.size()) % (source.size() - block.size());
        run(block.data(), kFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    report(state, kFrames);
}

void ReverbStageBlock(benchmark::State& state) {
    const auto stage = std::make_unique<ReverbStage>();
    stage->setStereoLayout(2);
    stage->loadPreset(0);
    stereoBlocks(state, [&](float* block, int frames) { stage->process(block, frames); });
}
BENCHMARK(ReverbStageBlock)->Unit(benchmark::kMicrosecond);

void HarmonicShaperPair(benchmark::State& state) {
    HarmonicShaper shapers[2];
    for (HarmonicShaper& s : shapers) s.setHarmonics({1, 0.3f, 0.2f, 0.1f, 0, 0, 0, 0, 0, 0});
    stereoBlocks(state, [&](float* block, int frames) {
        for (int i = 0; i < frames * 2; ++i) block[i] = shapers[i % 2].process(block[i]);
    });
}
BENCHMARK(HarmonicShaperPair)->Unit(benchmark::kMicrosecond);

}  // namespace
