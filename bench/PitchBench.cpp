// Cost of the pitch tracker on one 1024-sample 44.1 kHz mono block (one
// detector frame) and of the note snapper on an 80-block segment, the
// electric voice's unit. "rt_fraction" is the processing time as a
// fraction of the audio's playing time (the console prints it with a time
// suffix: "41.2us" means 0.0000412), that is the share of one core.
#include "engine/effects/dsp/NoteSnapper.h"
#include "engine/effects/dsp/PitchTracker.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using PlimoPlayer::NoteSnapper;
using PlimoPlayer::PitchTracker;

constexpr int kRate = 44100;
constexpr int kBlock = 1024;
constexpr int kSegmentBlocks = 80;
constexpr double kBlockSeconds = double(kBlock) / kRate;

// A sung-like tone: eight harmonics at 1/k with a 5.5 Hz vibrato.
std::vector<short> sungTone(int frames) {
    std::vector<short> pcm(frames);
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        phase += 2.0 * std::numbers::pi * 220.0 *
                 std::pow(2.0, 0.5 / 12.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t)) / kRate;
        double value = 0.0;
        for (int k = 1; k <= 8; ++k) value += std::sin(k * phase) / k;
        pcm[i] = static_cast<short>(6000.0 * value);
    }
    return pcm;
}

void PitchTrackerBlock(benchmark::State& state) {
    const std::vector<short> tone = sungTone(kBlock * 64);
    PitchTracker tracker(kRate, 1, kBlock);
    std::vector<double> pitches(PitchTracker::maxPitches(kBlock));
    int offset = 0;
    for (auto _ : state) {
        int count = 0;
        tracker.analyse(tone.data() + offset, kBlock, pitches.data(), &count);
        offset = (offset + kBlock) % static_cast<int>(tone.size());
        benchmark::DoNotOptimize(pitches.data());
    }
    state.counters["rt_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PitchTrackerBlock)->Unit(benchmark::kMicrosecond);

void NoteSnapperSegment(benchmark::State& state) {
    const std::vector<short> tone = sungTone(kBlock * kSegmentBlocks);
    PitchTracker tracker(kRate, 1, kBlock * kSegmentBlocks);
    std::vector<double> pitches(PitchTracker::maxPitches(kBlock * kSegmentBlocks));
    int count = 0;
    tracker.analyse(tone.data(), static_cast<int>(tone.size()), pitches.data(), &count);
    NoteSnapper snapper(kRate, 1);
    for (auto _ : state) {
        snapper.reset();
        snapper.accumulate(pitches.data(), count);
        benchmark::DoNotOptimize(snapper.collect().data());
    }
    state.counters["rt_fraction"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds * kSegmentBlocks,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(NoteSnapperSegment)->Unit(benchmark::kMicrosecond);

}  // namespace
