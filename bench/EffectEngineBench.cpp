// Cost per 1024-frame block of 44.1 kHz stereo music-like audio: the effect
// engine with every stage off, chain B with its four stages on and chain A
// with its three; the tempo and pitch effect at tempo 100, tempo 150 and
// pitch +3, beside the time-stretch library driven directly on float data
// with the same settings, so that the cost of the 16-bit conversion shows;
// and the auto-pan effect. "us_per_block" is the time per block in
// microseconds; "core_percent" the share of one core that running in real
// time takes (the console prints it with a bare "s": "core_percent=0.4s"
// means 0.4 %).
#include "engine/core/Allocation.h"
#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/EffectEngineApi.h"
#include "support/MusicSignal.h"

// Only to set the library's own cost beside the effect's.
#include <SoundTouch.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace PlimoPlayer;

constexpr int kRate = 44100;
constexpr int kFrames = 1024;

const std::vector<short>& programme() {
    static const std::vector<short> samples = test::musicLikeStereo(kRate, 10);
    return samples;
}

void report(benchmark::State& state) {
    const double blockSeconds = static_cast<double>(kFrames) / kRate;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["us_per_block"] =
        benchmark::Counter(iterations * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] = benchmark::Counter(iterations * blockSeconds / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// Walks through the programme one block at a time.
class Blocks {
public:
    short* next() {
        const std::vector<short>& source = programme();
        if (at_ + kFrames * 2 > source.size()) at_ = 0;
        std::copy_n(source.begin() + at_, kFrames * 2, block_.begin());
        at_ += kFrames * 2;
        return block_.data();
    }

private:
    std::vector<short> block_ = std::vector<short>(kFrames * 2);
    size_t at_ = 0;
};

void EngineChain(benchmark::State& state) {
    const int stages = static_cast<int>(state.range(0));
    EffectEngine* engine = effect_engine_create();
    const bool chainA = stages == 2;
    if (stages == 1)
        for (const int id : {0x1001, 0x1002, 0x1003, 0x1004}) effect_engine_enable(id, 1, engine);
    if (chainA)
        for (const int id : {0x2001, 0x2002, 0x2003}) effect_engine_enable(id, 1, engine);
    const float levels[10] = {0.7f, 0.2f, 0.1f};
    effect_engine_set_harmonics(levels, engine);
    Blocks blocks;
    for (auto _ : state) {
        short* block = blocks.next();
        benchmark::DoNotOptimize(chainA ? effect_engine_process_a_s16(block, kFrames, engine)
                                        : effect_engine_process_b_s16(block, kFrames, engine));
    }
    effect_engine_destroy(engine);
    report(state);
}
BENCHMARK(EngineChain)->ArgName("stages")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Cases: 0 tempo 100, 1 tempo 150, 2 pitch +3.
void configureCase(int setting, int* key, int* value) {
    const int keys[] = {2, 2, 0};
    const int values[] = {100, 150, 3};
    *key = keys[setting];
    *value = values[setting];
}

void SoundTouchEffectBlock(benchmark::State& state) {
    int key = 0;
    int value = 0;
    configureCase(static_cast<int>(state.range(0)), &key, &value);
    const auto effect = AudioEffect::create(EffectType::SoundTouchAlias);
    effect->open(kRate, 2);
    int32_t data[2] = {key, value};
    const effect_param_t record{4, 4, reinterpret_cast<char*>(data)};
    effect->setParameter(&record);
    Blocks blocks;
    for (auto _ : state) {
        char* out = nullptr;
        int outSize = 0;
        effect->run(blocks.next(), kFrames * 4, &out, &outSize);
        engineRelease(out);
        benchmark::DoNotOptimize(outSize);
    }
    report(state);
}
BENCHMARK(SoundTouchEffectBlock)->ArgName("case")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void SoundTouchLibraryFloatBlock(benchmark::State& state) {
    int key = 0;
    int value = 0;
    configureCase(static_cast<int>(state.range(0)), &key, &value);
    soundtouch::SoundTouch touch;
    touch.setChannels(2);
    touch.setSampleRate(kRate);
    touch.setSetting(SETTING_USE_QUICKSEEK, 1);
    touch.setSetting(SETTING_USE_AA_FILTER, 1);
    touch.setSetting(SETTING_AA_FILTER_LENGTH, 16);
    touch.setSetting(SETTING_SEQUENCE_MS, 60);
    touch.setSetting(SETTING_SEEKWINDOW_MS, 15);
    touch.setSetting(SETTING_OVERLAP_MS, 8);
    if (key == 2) touch.setTempo(value / 100.0);
    if (key == 0) touch.setPitchSemiTones(value);
    std::vector<float> floats(programme().size());
    for (size_t i = 0; i < floats.size(); ++i) floats[i] = programme()[i] / 32768.0f;
    std::vector<float> out(kFrames * 2 * 4);
    size_t at = 0;
    for (auto _ : state) {
        if (at + kFrames * 2 > floats.size()) at = 0;
        touch.putSamples(floats.data() + at, kFrames);
        at += kFrames * 2;
        unsigned got = 0;
        while ((got = touch.receiveSamples(out.data(), kFrames * 4)) > 0) benchmark::DoNotOptimize(got);
    }
    report(state);
}
BENCHMARK(SoundTouchLibraryFloatBlock)->ArgName("case")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void ShiftEffectBlock(benchmark::State& state) {
    const auto effect = AudioEffect::create(EffectType::Shift);
    effect->open(kRate, 2);
    Blocks blocks;
    for (auto _ : state) {
        char* out = nullptr;
        int outSize = 0;
        effect->run(blocks.next(), kFrames * 4, &out, &outSize);
        benchmark::DoNotOptimize(outSize);
    }
    report(state);
}
BENCHMARK(ShiftEffectBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
