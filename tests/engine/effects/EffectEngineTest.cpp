/*
 * Exercises a C-style interface to an engine with two stereo chains, A and B, which process
 * interleaved 16-bit or float samples in place and return how many frames are valid. Numbered
 * switches turn stages on, setters change their parameters, and the tests look at the engine's
 * objects or at the processed sound. Limiters delay each chain by 255 frames, and a reverb stage
 * also holds frames until a block fills. Tests that line up output with input have to allow for
 * both, and calls that restart a stage or a limiter change what comes out next.
 */
#include "engine/effects/dsp/EffectEngineApi.h"

#include "Signal.h"
#include "Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kEngineRate = 44100;
constexpr int kEngineBlock = 1024;
// The limiters' delay in frames; it is doubled wherever it indexes interleaved samples.
constexpr int kLookAhead = 255;
// The limiters' gain with no peak to hold back: 0.0999 / 0.1001.
constexpr float kEngineRestingGain = 0.0999f / 0.1001f;

// The engine comes from effect_engine_create, so the smart pointer must return it through the
// matching destroy call instead of plain delete.
struct EngineDeleter {
    void operator()(EffectEngine* engine) const { effect_engine_destroy(engine); }
};
using EnginePtr = std::unique_ptr<EffectEngine, EngineDeleter>;

EnginePtr makeEffectEngine() {
    EnginePtr engine(effect_engine_create());
    EXPECT_NE(engine, nullptr);
    return engine;
}

std::vector<float> engineTone(int frames, double frequency, float amplitude, bool rightToo = true) {
    std::vector<float> out(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // The phase starts at zero on each call, so two tones sent one after the other may meet
        // with a step.
        const auto s = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / kEngineRate));
        out[2 * i] = s;
        out[2 * i + 1] = rightToo ? s : 0.0f;
    }
    return out;
}

std::vector<float> engineNoise(int frames, unsigned seed) {
    const test::Pcm pcm = test::noise(2, frames, 16000, seed);
    std::vector<float> out(pcm.size());
    // An input peak of 16000 becomes about 0.49 of full scale, low enough for the limiters to stay
    // at their resting gain.
    for (size_t i = 0; i < pcm.size(); ++i) out[i] = pcm[i] / 32768.0f;
    return out;
}

using Chain = int (*)(float*, int, EffectEngineHandle);

/// Runs `in` through a chain in blocks and joins what comes out.
std::vector<float> runChain(EffectEngine* engine, Chain chain, std::vector<float> in, int block = kEngineBlock) {
    std::vector<float> out;
    for (size_t at = 0; at < in.size(); at += size_t(block) * 2) {
        const int frames = static_cast<int>(std::min(in.size() - at, size_t(block) * 2) / 2);
        // The chain overwrites its input, which is why runChain takes the signal by value. Only
        // the valid frames at the start of each block are joined, so a block that is held back
        // adds nothing.
        const int valid = chain(in.data() + at, frames, engine);
        EXPECT_GE(valid, 0);
        out.insert(out.end(), in.begin() + at, in.begin() + at + size_t(valid) * 2);
    }
    return out;
}

TEST(EffectEngine, CreatesTheDefaultState) {
    const EnginePtr engine = makeEffectEngine();
    EXPECT_EQ(engine->sampleRate(), 44100);
    EXPECT_FLOAT_EQ(engine->lowPassFrequency(), 8000.0f);
    EXPECT_FLOAT_EQ(engine->widener().width(), 1.0f);
    EXPECT_FLOAT_EQ(engine->widener().centreGain(), 1.0f);
    for (const int id : {0x1001, 0x1002, 0x1003, 0x1004, 0x2001, 0x2002, 0x2003}) EXPECT_FALSE(engine->enabled(id));
    for (ReverbStage* stage : {&engine->reverbA(), &engine->reverbB()}) {
        EXPECT_EQ(stage->channels(), 2);
        EXPECT_EQ(stage->eaxMode(), 1);
        EXPECT_EQ(stage->stereoLayout(), 2);
        // The two speakers sit at -90 and +90 degrees, given in radians.
        EXPECT_NEAR(stage->speakerAngle(2, 0), -std::numbers::pi / 2, 1e-6);
        EXPECT_NEAR(stage->speakerAngle(2, 1), std::numbers::pi / 2, 1e-6);
        EXPECT_FLOAT_EQ(stage->dryGain(), 1.0f);
        EXPECT_TRUE(stage->ready());
    }
    EXPECT_FLOAT_EQ(engine->reverbA().wetGain(), 0.3f);
    EXPECT_FLOAT_EQ(engine->reverbB().wetGain(), 1.0f);
    ReverbProperties properties{};
    ASSERT_EQ(effect_engine_get_reverb_properties_b(&properties, engine.get()), 0);
    EXPECT_EQ(std::memcmp(&properties, &kReverbPresets[0], sizeof properties), 0);
    // Destroying null returns nothing to check; getting past the call is the test.
    effect_engine_destroy(nullptr);
}

TEST(EffectEngine, RefusesNullHandlesAndBadArguments) {
    float samples[4] = {};
    int16_t pcm[4] = {};
    const float levels[10] = {1};
    ReverbProperties properties{};
    // Wrapping the calls in functions lets one loop check them all, and the index in the message
    // tells which call failed.
    const std::vector<std::function<int()>> nullHandle = {
        [&] { return effect_engine_set_sample_rate(48000, nullptr); },
        [&] { return effect_engine_check_channels(2, nullptr); },
        [&] { return effect_engine_enable(0x1001, 1, nullptr); },
        [&] { return effect_engine_set_autogain_a(1, 1, 4, nullptr); },
        [&] { return effect_engine_set_autogain_b(1, 1, 4, nullptr); },
        [&] { return effect_engine_set_width(1, 1, nullptr); },
        [&] { return effect_engine_set_reverb_a(1, 1, 1, nullptr); },
        [&] { return effect_engine_set_reverb_b(1, 1, 1, nullptr); },
        [&] { return effect_engine_set_reverb_preset(1, nullptr); },
        [&] { return effect_engine_get_reverb_properties_a(&properties, nullptr); },
        [&] { return effect_engine_get_reverb_properties_b(&properties, nullptr); },
        [&] { return effect_engine_set_lowpass_frequency(4000, nullptr); },
        [&] { return effect_engine_set_harmonics(levels, nullptr); },
        [&] { return effect_engine_reset(nullptr); },
        [&] { return effect_engine_process_a_s16(pcm, 2, nullptr); },
        [&] { return effect_engine_process_b_s16(pcm, 2, nullptr); },
        [&] { return effect_engine_process_a_f32(samples, 2, nullptr); },
        [&] { return effect_engine_process_b_f32(samples, 2, nullptr); },
    };
    for (size_t i = 0; i < nullHandle.size(); ++i) EXPECT_EQ(nullHandle[i](), -1) << "call " << i;
    // These setters give no status to compare, so the test is only that they return when the
    // handle is null.
    effect_engine_set_reverb_properties_a(&properties, nullptr);
    effect_engine_set_reverb_properties_b(&properties, nullptr);

    const EnginePtr engine = makeEffectEngine();
    EffectEngine* e = engine.get();
    EXPECT_EQ(effect_engine_process_a_f32(nullptr, 2, e), -1);
    EXPECT_EQ(effect_engine_process_b_s16(nullptr, 2, e), -1);
    // A negative count is an error, while zero frames in the next call is valid and returns 0.
    EXPECT_EQ(effect_engine_process_b_f32(samples, -1, e), -1);
    EXPECT_EQ(effect_engine_process_a_s16(pcm, 0, e), 0);
    EXPECT_EQ(effect_engine_set_harmonics(nullptr, e), -1);
    EXPECT_EQ(effect_engine_get_reverb_properties_a(nullptr, e), -1);
    effect_engine_set_reverb_properties_a(nullptr, e);
}

TEST(EffectEngine, TakesRatesFrom22050AndOnlyStereo) {
    const EnginePtr engine = makeEffectEngine();
    EffectEngine* e = engine.get();
    EXPECT_EQ(effect_engine_set_sample_rate(22049, e), -1);
    // A refused rate must change nothing, neither the engine's own value nor the one its reverb
    // stages run at.
    EXPECT_EQ(e->sampleRate(), 44100);
    EXPECT_EQ(e->reverbB().sampleRate(), 44100);
    EXPECT_EQ(effect_engine_set_sample_rate(22050, e), 0);
    EXPECT_EQ(e->reverbA().sampleRate(), 22050);
    EXPECT_EQ(e->reverbB().sampleRate(), 22050);

    EXPECT_EQ(effect_engine_check_channels(2, e), 0);
    EXPECT_EQ(effect_engine_check_channels(1, e), -1);

    // The low-pass is redesigned for the new rate: a 6 kHz tone sits below
    // its 8 kHz cut-off (a section left at 44.1 kHz would cut at 4 kHz).
    ASSERT_EQ(effect_engine_enable(0x1001, 1, e), 0);
    std::vector<float> in(22050 * 2);
    for (int i = 0; i < 22050; ++i)
        in[2 * i] = in[2 * i + 1] = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 6000.0 * i / 22050));
    const std::vector<float> out = runChain(e, effect_engine_process_b_f32, in);
    ASSERT_EQ(out.size(), in.size());
    // 4096 samples are 2048 frames, enough to leave out the limiters' delay and the filter's
    // start.
    const std::vector<float> settled(out.begin() + 4096, out.end());
    EXPECT_GT(test::toneAmplitude(settled, 2, 0, 6000.0, 22050), 0.25 * 0.95);
    EXPECT_GT(test::toneAmplitude(settled, 2, 1, 6000.0, 22050), 0.25 * 0.95);
}

TEST(EffectEngine, WithEveryStageOffDelaysBy255FramesAtTheRestingGain) {
    const EnginePtr engine = makeEffectEngine();
    const std::vector<float> in = engineNoise(8192, 3);
    // Blocks of 700 frames do not divide 8192, so the 255-frame delay has to carry across calls of
    // uneven length, ending with one of 492.
    const std::vector<float> out = runChain(engine.get(), effect_engine_process_b_f32, in, 700);
    ASSERT_EQ(out.size(), in.size());
    for (int i = 0; i < kLookAhead * 2; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    // Comparison starts 200 frames after the first sound, which leaves out the start of the gain.
    // The limit also keeps the shifted input index from going below zero.
    for (size_t i = (kLookAhead + 200) * 2; i < out.size(); ++i)
        ASSERT_NEAR(out[i], in[i - kLookAhead * 2] * kEngineRestingGain, 2e-6f) << i;

    // 16-bit: at most one step toward zero from the exact product.
    const EnginePtr other = makeEffectEngine();
    test::Pcm pcm = test::noise(2, 4096, 30000, 9);
    const test::Pcm original = pcm;
    ASSERT_EQ(effect_engine_process_a_s16(pcm.data(), 4096, other.get()), 4096);
    for (size_t i = (kLookAhead + 200) * 2; i < pcm.size(); ++i) {
        const double exact = original[i - kLookAhead * 2] / 32767.0 * kEngineRestingGain * 32767.0;
        // Truncation can only bring a sample closer to zero, so this side of the bound allows just
        // 0.05 for float rounding. An input of 30000 gives 30000 * 0.998002 = 29940.06 and should
        // come out as 29940.
        ASSERT_LE(std::abs(pcm[i]), std::abs(exact) + 0.05) << i;
        ASSERT_LE(std::abs(exact - pcm[i]), 1.01) << i;
    }
}

TEST(EffectEngine, AReverbStageHoldsBuffersBackWhileItsBlockFills) {
    // The reverb works on 4096 frames, so three calls of 1024 return nothing and the fourth fills
    // the block. One more empty call follows at the seventh: 7168 frames have gone in by then and
    // 3072 have come out. From there the stage stays 4096 frames behind and each listed call
    // returns a full buffer.
    const std::vector<int> expected = {0, 0, 0, 1024, 1024, 1024, 0, 1024, 1024, 1024};
    using S16Chain = int (*)(int16_t*, int, EffectEngineHandle);
    for (const auto& [id, chain] : {std::pair<int, S16Chain>{0x1004, effect_engine_process_b_s16},
                                    std::pair<int, S16Chain>{0x2003, effect_engine_process_a_s16}}) {
        const EnginePtr engine = makeEffectEngine();
        ASSERT_EQ(effect_engine_enable(id, 1, engine.get()), 0);
        std::vector<int> got;
        for (size_t call = 0; call < expected.size(); ++call) {
            test::Pcm block = test::sine(kEngineRate, 2, kEngineBlock, 440.0, 8000.0);
            const test::Pcm before = block;
            got.push_back(chain(block.data(), kEngineBlock, engine.get()));
            if (got.back() == 0) {
                EXPECT_EQ(block, before) << "a held-back buffer keeps its input";
            }
        }
        EXPECT_EQ(got, expected) << std::hex << id;
    }
}

// The tone fills whole 4096-frame blocks, so that at the switch the stage
// holds only frames it has already processed.
std::vector<float> reverbTailAfter(bool changeSwitch) {
    const EnginePtr engine = makeEffectEngine();
    EffectEngine* e = engine.get();
    effect_engine_enable(0x1004, 1, e);
    runChain(e, effect_engine_process_b_f32, engineNoise(8 * kEngineBlock, 5));
    // The switch changed here belongs to the low-pass, not to the reverb, which stays on. Even so
    // the change has to clear the reverb's history.
    if (changeSwitch) effect_engine_enable(0x1001, 1, e);
    return runChain(e, effect_engine_process_b_f32, std::vector<float>(30 * kEngineBlock * 2, 0.0f));
}

TEST(EffectEngine, ASwitchChangeEndsTheReverberation) {
    const std::vector<float> cut = reverbTailAfter(true);
    const std::vector<float> kept = reverbTailAfter(false);
    ASSERT_EQ(cut.size(), kept.size());
    // Held frames (4096), then the limiters' 255: afterwards nothing.
    const size_t silentFrom = size_t(4096 + kLookAhead) * 2;
    double cutEnergy = 0.0;
    double keptEnergy = 0.0;
    for (size_t i = silentFrom; i < cut.size(); ++i) {
        cutEnergy += std::abs(cut[i]);
        keptEnergy += std::abs(kept[i]);
    }
    // Exactly zero is expected because a cleared history fed with silence has nothing left to
    // decay.
    EXPECT_EQ(cutEnergy, 0.0);
    EXPECT_GT(keptEnergy, 1.0) << "without the change the tail goes on";
    double heldEnergy = 0.0;
    for (size_t i = 0; i < silentFrom; ++i) heldEnergy += std::abs(cut[i]);
    EXPECT_GT(heldEnergy, 1.0) << "frames already processed still come out";
}

TEST(EffectEngine, AReverbStageTurnedOnAgainPlaysNothingItHeldBefore) {
    const EnginePtr engine = makeEffectEngine();
    EffectEngine* e = engine.get();
    effect_engine_enable(0x1004, 1, e);
    runChain(e, effect_engine_process_b_f32, engineTone(10 * kEngineBlock, 1000.0, 0.5f));
    effect_engine_enable(0x1004, 0, e);
    // Two blocks pass while the stage is off, so any 1000 Hz heard later can only come from what
    // the stage held before.
    runChain(e, effect_engine_process_b_f32, engineTone(2 * kEngineBlock, 5000.0, 0.5f));
    effect_engine_enable(0x1004, 1, e);
    const std::vector<float> out =
        runChain(e, effect_engine_process_b_f32, engineTone(16 * kEngineBlock, 5000.0, 0.5f));
    ASSERT_GT(out.size(), size_t(8 * kEngineBlock));
    const double b = test::toneAmplitude(out, 2, 0, 5000.0, kEngineRate);
    const double a = test::toneAmplitude(out, 2, 0, 1000.0, kEngineRate);
    EXPECT_GT(b, 0.1);
    EXPECT_LT(a, b * 1e-3) << "tone A came out after the switch";

    // Left on, a stage keeps what it holds: a change of room leaves no gap.
    effect_engine_enable(0x1004, 1, e);
    std::vector<float> block = engineTone(kEngineBlock, 5000.0, 0.5f);
    // A stage that had been emptied would return 0 here, as it does on the first three calls after
    // it is turned on. A full buffer shows that enabling a stage that is already on keeps its
    // frames.
    EXPECT_EQ(effect_engine_process_b_f32(block.data(), kEngineBlock, e), kEngineBlock);
}

TEST(EffectEngine, OnlyResetsAndSwitchesRestartTheLimiters) {
    struct Case {
        const char* name;
        std::function<void(EffectEngine*)> call;
        bool restarts;
    };
    const float levels[10] = {1.0f};
    // Even switch calls that change nothing restart the limiters: the second row turns off a stage
    // that is already off and is used by chain A, yet chain B is measured, and the third uses an
    // unknown id. Setting the rate the engine already has does not.
    const std::vector<Case> cases = {
        {"reset", [](EffectEngine* e) { effect_engine_reset(e); }, true},
        {"enable", [](EffectEngine* e) { effect_engine_enable(0x2002, 0, e); }, true},
        {"unknown switch", [](EffectEngine* e) { effect_engine_enable(0x3000, 1, e); }, true},
        {"new rate", [](EffectEngine* e) { effect_engine_set_sample_rate(48000, e); }, true},
        {"same rate", [](EffectEngine* e) { effect_engine_set_sample_rate(44100, e); }, false},
        {"low-pass", [](EffectEngine* e) { effect_engine_set_lowpass_frequency(5000, e); }, false},
        {"harmonics", [&](EffectEngine* e) { effect_engine_set_harmonics(levels, e); }, false},
        {"auto gain", [](EffectEngine* e) { effect_engine_set_autogain_b(2, 1, 2, e); }, false},
        {"width", [](EffectEngine* e) { effect_engine_set_width(0.5f, 1, e); }, false},
        {"reverb", [](EffectEngine* e) { effect_engine_set_reverb_b(4, 1, 0.5f, e); }, false},
    };
    for (const Case& c : cases) {
        const EnginePtr engine = makeEffectEngine();
        // This run is longer than 255 frames, so the limiter's delay is full of tone when the call
        // under test is made.
        runChain(engine.get(), effect_engine_process_b_f32, engineTone(2048, 440.0, 0.5f));
        c.call(engine.get());
        const std::vector<float> out =
            runChain(engine.get(), effect_engine_process_b_f32, engineTone(512, 440.0, 0.5f));
        int leadingZeros = 0;
        while (leadingZeros < 512 && out[2 * leadingZeros] == 0.0f && out[2 * leadingZeros + 1] == 0.0f) ++leadingZeros;
        // A restart empties the delay, so at least 255 silent frames come first. The new tone
        // itself begins with a zero sample, so the count may be higher and the test uses >=.
        // Without a restart the old tone is still in the delay and sounds at once.
        EXPECT_EQ(leadingZeros >= kLookAhead, c.restarts) << c.name;
    }
}

TEST(EffectEngine, SettersReachTheirStages) {
    const EnginePtr engine = makeEffectEngine();
    EffectEngine* e = engine.get();
    ReverbProperties properties{};

    effect_engine_set_reverb_a(5, 0.7f, 0.2f, e);
    effect_engine_get_reverb_properties_a(&properties, e);
    EXPECT_EQ(std::memcmp(&properties, &kReverbPresets[5], sizeof properties), 0);
    EXPECT_FLOAT_EQ(e->reverbA().dryGain(), 0.7f);
    EXPECT_FLOAT_EQ(e->reverbA().wetGain(), 0.2f);
    // Presets run from 0 to 112. An index outside that range keeps the current room, but the dry
    // and wet gains given with it still take effect.
    for (const int outside : {113, -1}) {
        effect_engine_set_reverb_a(outside, 0.5f, 0.4f, e);
        effect_engine_get_reverb_properties_a(&properties, e);
        EXPECT_EQ(std::memcmp(&properties, &kReverbPresets[5], sizeof properties), 0) << outside;
        EXPECT_FLOAT_EQ(e->reverbA().wetGain(), 0.4f);
    }

    // This call sets the room of both stages at once and leaves their gains alone, so stage A's
    // wet gain is still 0.4.
    effect_engine_set_reverb_preset(112, e);
    for (auto get : {effect_engine_get_reverb_properties_a, effect_engine_get_reverb_properties_b}) {
        get(&properties, e);
        EXPECT_EQ(std::memcmp(&properties, &kReverbPresets[112], sizeof properties), 0);
    }
    EXPECT_FLOAT_EQ(e->reverbA().wetGain(), 0.4f);

    ReverbProperties custom = kReverbPresets[20];
    custom.decayTime = 3.5f;
    effect_engine_set_reverb_properties_b(&custom, e);
    effect_engine_get_reverb_properties_b(&properties, e);
    EXPECT_EQ(std::memcmp(&properties, &custom, sizeof properties), 0);
    // Custom properties set on B must not reach A, which keeps preset 112.
    effect_engine_get_reverb_properties_a(&properties, e);
    EXPECT_EQ(std::memcmp(&properties, &kReverbPresets[112], sizeof properties), 0);

    effect_engine_set_width(2.0f, 0.5f, e);
    // The figures fit a normaliser of 1 / (width + 2) = 1 / 4. The centre coefficient is then 0.5
    // * 0.25 = 0.125 and the side coefficient (2 + 1) * 0.25 = 0.75.
    EXPECT_FLOAT_EQ(e->widener().normaliser(), 0.25f);
    EXPECT_FLOAT_EQ(e->widener().centreCoefficient(), 0.125f);
    EXPECT_FLOAT_EQ(e->widener().sideCoefficient(), 0.75f);

    effect_engine_set_lowpass_frequency(3000, e);
    EXPECT_FLOAT_EQ(e->lowPassFrequency(), 3000.0f);
}

TEST(EffectEngine, HarmonicsAndLowPassShapeChainB) {
    const EnginePtr engine = makeEffectEngine();
    EffectEngine* e = engine.get();
    // The third harmonic alone: a 1 kHz tone comes out at 3 kHz.
    const float third[10] = {0.0f, 0.0f, 1.0f};
    effect_engine_set_harmonics(third, e);
    effect_engine_enable(0x1002, 1, e);
    // T3(a sin) leaves 3a^3 - 3a of the fundamental: little near full scale.
    std::vector<float> out = runChain(e, effect_engine_process_b_f32, engineTone(24576, 1000.0, 0.99f));
    // Past the shapers' 10000-sample warm-up.
    out.erase(out.begin(), out.begin() + 12288 * 2);
    // For an amplitude of 0.99 the third harmonic is 0.99^3, about 0.97. The fundamental is 3 *
    // 0.97 - 3 * 0.99, about 0.06 in size, so both limits leave some margin.
    EXPECT_GT(test::toneAmplitude(out, 2, 0, 3000.0, kEngineRate), 0.8);
    EXPECT_LT(test::toneAmplitude(out, 2, 0, 1000.0, kEngineRate), 0.1);

    // The harmonics go off before the low-pass is tried, so that the drop measured next is the
    // filter's alone.
    effect_engine_enable(0x1002, 0, e);
    effect_engine_enable(0x1001, 1, e);
    effect_engine_set_lowpass_frequency(2000, e);
    out = runChain(e, effect_engine_process_b_f32, engineTone(8192, 8000.0, 0.5f));
    out.erase(out.begin(), out.begin() + 2048 * 2);
    // The tone lies two octaves above the 2000 Hz cut-off and must fall below a tenth of its
    // level. This time the right channel is measured.
    EXPECT_LT(test::toneAmplitude(out, 2, 1, 8000.0, kEngineRate), 0.5 * 0.1);
}

TEST(EffectEngine, WidenerPutsAThirdOfTheLeftInvertedOnTheRight) {
    const EnginePtr engine = makeEffectEngine();
    effect_engine_enable(0x2002, 1, engine.get());
    test::Pcm pcm = test::sine(kEngineRate, 2, 16384, 1000.0, 16000.0);
    test::silence(pcm, 2, 1);
    const test::Pcm original = pcm;
    for (int at = 0; at < 16384; at += kEngineBlock)
        ASSERT_EQ(effect_engine_process_a_s16(pcm.data() + at * 2, kEngineBlock, engine.get()), kEngineBlock);
    // Measuring starts 2048 frames in, past the limiters' delay and the start of their gain.
    const int first = 2048;
    EXPECT_NEAR(test::rms(pcm, 2, 0, first) / test::rms(original, 2, 0, first), kEngineRestingGain, 0.002);
    const double rightDb = 20.0 * std::log10(test::rms(pcm, 2, 1, first) / test::rms(pcm, 2, 0, first));
    // A third of the left level is 20 * log10(1/3) = -9.54 dB.
    EXPECT_NEAR(rightDb, -9.54, 0.05);
    // RMS values carry no sign, so the products of left and right are summed: a negative total
    // shows that the channels move in opposite directions.
    double correlation = 0.0;
    for (size_t i = first * 2; i < pcm.size(); i += 2) correlation += double(pcm[i]) * pcm[i + 1];
    EXPECT_LT(correlation, 0.0) << "the right channel is inverted";
}

TEST(EffectEngine, ChainsAreIndependent) {
    auto chainBOutput = [](bool alsoRunA) {
        const EnginePtr engine = makeEffectEngine();
        EffectEngine* e = engine.get();
        // Stages of both chains are switched on, so state shared between them by mistake would
        // have a chance to show.
        for (const int id : {0x1001, 0x1003, 0x2001, 0x2002, 0x2003}) effect_engine_enable(id, 1, e);
        std::vector<float> out;
        const std::vector<float> tone = engineTone(16 * kEngineBlock, 700.0, 0.6f);
        const std::vector<float> noise = engineNoise(16 * kEngineBlock, 11);
        for (int block = 0; block < 16; ++block) {
            if (alsoRunA) {
                std::vector<float> a(noise.begin() + block * kEngineBlock * 2,
                                     noise.begin() + (block + 1) * kEngineBlock * 2);
                // Chain A's result is thrown away. The call is placed between chain B's blocks
                // only to disturb any state the two might share.
                effect_engine_process_a_f32(a.data(), kEngineBlock, e);
            }
            std::vector<float> b(tone.begin() + block * kEngineBlock * 2,
                                 tone.begin() + (block + 1) * kEngineBlock * 2);
            // Chain B's own reverb, 0x1004, is not among the switches above, so each call returns
            // a full block.
            EXPECT_EQ(effect_engine_process_b_f32(b.data(), kEngineBlock, e), kEngineBlock);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    };
    // Each run builds a new engine and uses the same tone, so the two outputs must match sample
    // for sample, with no tolerance.
    EXPECT_EQ(chainBOutput(true), chainBOutput(false));
}

}  // namespace
}  // namespace PlimoPlayer
