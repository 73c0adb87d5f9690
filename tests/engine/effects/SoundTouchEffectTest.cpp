/*
 * Checks the tempo, pitch and rate effect through its public calls: `open`, `setParameter`, `run`
 * and `flush`. `stretchTone` plays a 440 Hz tone through it block by block and gathers the output,
 * from which the tests take the length ratio and the frequency. Output may come back in the input
 * block or in a new buffer that the caller releases, so the helper deals with both. The pitch
 * shift is also published in global metadata, which outlives a single test.
 */
#include "engine/core/Allocation.h"
#include "engine/effects/SoundTouchEffect.h"
#include "engine/record/GlobalVariable.h"

#include "Signal.h"
#include "Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kTouchRate = 44100;
constexpr int kTouchBlock = 1024;

/// Exposes the parameter entry for the checks that need it without `open`.
class OpenSoundTouch : public SoundTouchEffect {
public:
    using SoundTouchEffect::applyParameter;
};

int32_t pitchShiftMetadata() {
    // A value no test sets, so a missing entry cannot pass for a real shift.
    int32_t value = -999;
    GlobalVariable::shared()->getMetaData()->findInt32(kPitchShiftKey, &value);
    return value;
}

struct Stretched {
    std::vector<float> out;  // interleaved stereo at full scale 1.0
    std::vector<int> framesPerCall;
    // Counts the frames really fed in. The tail that does not fill a block is left out, so ratios
    // must use this and not the requested length.
    int framesIn = 0;
    bool handedOutBuffers = false;
};

/// Runs `seconds` of a 440 Hz stereo tone at -10 dBFS through the effect
/// in 1024-frame blocks.
Stretched stretchTone(AudioEffect& effect, double seconds, int rate = kTouchRate) {
    const int frames = static_cast<int>(seconds * rate);
    // 32767 * 10^(-0.5) is about 10362, which leaves headroom for the effect.
    const test::Pcm tone = test::sine(rate, 2, frames, 440.0, 32767.0 * std::pow(10.0, -10.0 / 20.0));
    Stretched result;
    // Whole blocks only: 10 s at 44100 Hz make 430 calls and 440320 frames.
    for (int at = 0; at + kTouchBlock <= frames; at += kTouchBlock) {
        test::Pcm block(tone.begin() + at * 2, tone.begin() + (at + kTouchBlock) * 2);
        char* out = nullptr;
        int outSize = 0;
        EXPECT_EQ(effect.run(block.data(), test::byteSize(block), &out, &outSize), 0);
        // A null `out` means the result was written over the input block; otherwise it is in the
        // buffer handed out.
        const auto* got = out != nullptr ? reinterpret_cast<const int16_t*>(out) : block.data();
        if (out == nullptr) {
            // In place there is no room for more than came in.
            EXPECT_LE(outSize, test::byteSize(block));
        }
        for (int i = 0; i < outSize / 2; ++i) result.out.push_back(got[i] / 32768.0f);
        // `outSize` is in bytes, and a stereo frame of 16-bit samples takes 4.
        result.framesPerCall.push_back(outSize / 4);
        result.framesIn += kTouchBlock;
        if (out != nullptr) {
            result.handedOutBuffers = true;
            // The samples have been copied by now, so the buffer can go back to the engine's
            // allocator.
            engineRelease(out);
        }
    }
    return result;
}

// 100 cents make a semitone and 1200 an octave, so a shift of 3 semitones reads as 300.
double centsFrom440(double frequency) { return 1200.0 * std::log2(frequency / 440.0); }

TEST(SoundTouchEffect, FactoryTypesAndInitialState) {
    for (const EffectType type : {EffectType::SoundTouch, EffectType::SoundTouchAlias}) {
        auto effect = AudioEffect::create(type);
        ASSERT_NE(effect, nullptr);
        EXPECT_STREQ(effect->name(), "SoundTouch");
        EXPECT_EQ(effect->effectType(), type);
    }
    SoundTouchEffect effect;
    EXPECT_EQ(effect.frameBytes(), 2);
    // Plants a stale shift, so the 0 read after `open` shows that opening resets the shared entry.
    GlobalVariable::shared()->getMetaData()->setInt32(kPitchShiftKey, 7);
    ASSERT_EQ(effect.open(kTouchRate, 2), 0);
    EXPECT_EQ(effect.frameBytes(), 4);
    EXPECT_EQ(effect.pitchSemitones(), 0);
    EXPECT_EQ(pitchShiftMetadata(), 0);
    EXPECT_EQ(kPitchShiftKey, 0x70697463u) << "the key's bytes spell ctip in memory";

    ASSERT_EQ(effect.setParameter(test::ParamRecord({0}, {3}).get()), 0);
    EXPECT_EQ(effect.pitchSemitones(), 3);
    EXPECT_EQ(pitchShiftMetadata(), 3);
}

TEST(SoundTouchEffect, WalksKnownKeysInOrderEachTakingTheNextValue) {
    OpenSoundTouch effect;
    // Before `open` the call still reports success but the value is not taken over, as the 0
    // semitones below show.
    EXPECT_EQ(effect.applyParameter(test::ParamRecord({0}, {4}).get()), 0) << "no instance yet";
    EXPECT_EQ(effect.applyParameter(nullptr), 0);
    EXPECT_EQ(effect.pitchSemitones(), 0);
    ASSERT_EQ(effect.open(kTouchRate, 2), 0);
    // 9 takes no value, so 0 gets -4, 1 gets 100 and the second 0 gets 2.
    EXPECT_EQ(effect.applyParameter(test::ParamRecord({9, 0, 1, 0}, {-4, 100, 2}).get()), 0);
    EXPECT_EQ(effect.pitchSemitones(), 2);
    // A key without a value left changes nothing.
    EXPECT_EQ(effect.applyParameter(test::ParamRecord({0, 0}, {5}).get()), 0);
    EXPECT_EQ(effect.pitchSemitones(), 5);
}

struct StretchCase {
    const char* name;
    // 0 is pitch in semitones, 1 is rate and 2 is tempo, the latter two in percent. Rate changes
    // length and pitch together: 150 gives 1 / 1.5 = 0.667 of the length and 1200 * log2(1.5) =
    // 701.955 cents.
    int32_t key;
    int32_t value;
    double ratio;
    double ratioTolerance;
    double cents;
    // Checked only when true; false makes no claim about where the output went.
    bool handsOutBuffers;
};

TEST(SoundTouchEffect, ChangesTempoAndPitchEachWithoutTheOther) {
    const std::vector<StretchCase> cases = {
        {"tempo 200", 2, 200, 0.50, 0.02, 0.0, false},     {"tempo 50", 2, 50, 2.0, 0.04, 0.0, true},
        {"pitch +3", 0, 3, 1.0, 0.02, 300.0, false},       {"pitch -4", 0, -4, 1.0, 0.02, -400.0, false},
        {"rate 150", 1, 150, 0.667, 0.02, 701.955, false},
    };
    for (const StretchCase& c : cases) {
        SoundTouchEffect effect;
        ASSERT_EQ(effect.open(kTouchRate, 2), 0);
        ASSERT_EQ(effect.setParameter(test::ParamRecord({c.key}, {c.value}).get()), 0);
        const Stretched s = stretchTone(effect, 10.0);
        const double ratio = static_cast<double>(s.out.size() / 2) / s.framesIn;
        EXPECT_NEAR(ratio, c.ratio, c.ratioTolerance) << c.name;
        const size_t frames = s.out.size() / 2;
        // Skips the start-up by taking the last five seconds. The `min` keeps the unsigned
        // subtraction from wrapping: tempo 200 leaves about 220160 frames, fewer than the 220500
        // in five seconds, so it starts at 0.
        const size_t lastFive = frames - std::min<size_t>(frames, 5 * kTouchRate);
        EXPECT_NEAR(centsFrom440(test::zeroCrossingFrequency(s.out, 2, 0, lastFive, kTouchRate)), c.cents, 5.0)
            << c.name;
        EXPECT_NEAR(centsFrom440(test::zeroCrossingFrequency(s.out, 2, 1, lastFive, kTouchRate)), c.cents, 5.0)
            << c.name;
        // Half tempo yields about two frames for each one in, which cannot all fit in the input
        // block.
        if (c.handsOutBuffers) {
            EXPECT_TRUE(s.handedOutBuffers) << c.name;
        }
    }
}

TEST(SoundTouchEffect, StartsWithFewerFramesThenKeepsPace) {
    SoundTouchEffect effect;
    ASSERT_EQ(effect.open(kTouchRate, 2), 0);
    const Stretched s = stretchTone(effect, 3.0);
    ASSERT_GT(s.framesPerCall.size(), 100u);
    // The first block is taken in whole and gives nothing back, yet the call succeeds.
    EXPECT_EQ(s.framesPerCall[0], 0);
    // The stretcher works in sequences of about 60 ms, so frames come in
    // bursts, never ahead of the input and never more than a few
    // sequences behind it once started.
    constexpr int kSequence = 2646;
    int framesIn = 0;
    int framesOut = 0;
    for (size_t call = 0; call < s.framesPerCall.size(); ++call) {
        framesIn += kTouchBlock;
        framesOut += s.framesPerCall[call];
        EXPECT_LE(framesOut, framesIn) << call;
        // By call 8 there are 9 * 1024 = 9216 frames in. The allowed lag is 3 * 2646 = 7938, so at
        // least 1278 must have come out.
        if (call >= 8) {
            EXPECT_GE(framesOut, framesIn - 3 * kSequence) << call;
        }
    }
}

TEST(SoundTouchEffect, RatesAndTemposThatStallOrCrashTheLibraryAreNotApplied) {
    // 0 and below hang or crash it; beyond 20 times either way one block
    // turns into seconds of work.
    for (const auto& [key, value] : {std::pair{1, 0}, std::pair{1, -1}, std::pair{2, 0}, std::pair{2, -100},
                                     std::pair{1, 4}, std::pair{2, 4}, std::pair{1, 2001}, std::pair{2, 2001}}) {
        SoundTouchEffect effect;
        ASSERT_EQ(effect.open(kTouchRate, 2), 0);
        // A known tempo comes first, so a refused value shows as the ratio staying at 0.5.
        ASSERT_EQ(effect.setParameter(test::ParamRecord({2}, {200}).get()), 0);
        // The call reports success even for a value that is not applied.
        ASSERT_EQ(effect.setParameter(test::ParamRecord({key}, {value}).get()), 0);
        const Stretched s = stretchTone(effect, 3.0);
        EXPECT_NEAR(static_cast<double>(s.out.size() / 2) / s.framesIn, 0.5, 0.03) << key << " " << value;
    }
}

TEST(SoundTouchEffect, ParametersSurviveAFormatChange) {
    SoundTouchEffect effect;
    // Before the first open the record waits in the history.
    EXPECT_EQ(effect.setParameter(test::ParamRecord({0}, {3}).get()), -1);
    // Opening applies the stored record, and so does the second opening at the new rate. The
    // metadata check tells this from a plain reset to 0.
    ASSERT_EQ(effect.open(kTouchRate, 2), 0);
    ASSERT_EQ(effect.open(48000, 2), 0);
    EXPECT_EQ(pitchShiftMetadata(), 3);
    const Stretched s = stretchTone(effect, 4.0, 48000);
    // The start frame is half the output: a quarter of the sample count, since each frame holds
    // two samples.
    EXPECT_NEAR(centsFrom440(test::zeroCrossingFrequency(s.out, 2, 0, s.out.size() / 4, 48000)), 300.0, 5.0);
}

TEST(SoundTouchEffect, AFlushDropsWhatCameBeforeIt) {
    SoundTouchEffect effect;
    ASSERT_EQ(effect.open(kTouchRate, 2), 0);
    // Half tempo makes twice as much audio as goes in, which gives the effect old sound to hold
    // back when `flush` comes.
    ASSERT_EQ(effect.setParameter(test::ParamRecord({2}, {50}).get()), 0);
    stretchTone(effect, 1.0);  // 440 Hz
    ASSERT_EQ(effect.flush(), 0);
    std::vector<float> out;
    // A second frequency makes leftover sound recognisable: after the flush anything at 440 Hz
    // must stem from the first tone.
    const test::Pcm tone = test::sine(kTouchRate, 2, kTouchRate, 1500.0, 10000.0);
    for (int at = 0; at + kTouchBlock <= kTouchRate; at += kTouchBlock) {
        test::Pcm block(tone.begin() + at * 2, tone.begin() + (at + kTouchBlock) * 2);
        char* grown = nullptr;
        int outSize = 0;
        effect.run(block.data(), test::byteSize(block), &grown, &outSize);
        const auto* got = grown != nullptr ? reinterpret_cast<const int16_t*>(grown) : block.data();
        for (int i = 0; i < outSize / 2; ++i) out.push_back(got[i] / 32768.0f);
        engineRelease(grown);
    }
    // More than 44100 frames out from the 44032 fed in shows that the tempo setting survived the
    // flush.
    ASSERT_GT(out.size(), 2u * kTouchRate);
    const double b = test::toneAmplitude(out, 2, 0, 1500.0, kTouchRate);
    EXPECT_GT(b, 0.1);
    // The old tone must stay under a hundredth of the new one, 40 dB down. The check above first
    // makes sure that the new tone is really there, so the comparison means something.
    EXPECT_LT(test::toneAmplitude(out, 2, 0, 440.0, kTouchRate), b * 0.01) << "audio from before the flush";
}

TEST(SoundTouchEffect, AChannelCountTheLibraryRefusesLeavesTheEffectBypassed) {
    SoundTouchEffect effect;
    EXPECT_EQ(effect.open(kTouchRate, 17), -1);
    test::Pcm block = test::sine(kTouchRate, 17, 256, 440.0, 8000.0);
    const test::Pcm before = block;
    char* out = nullptr;
    int outSize = 0;
    // After a failed `open`, `run` still succeeds and passes the block through unchanged, with its
    // size reported as usual.
    EXPECT_EQ(effect.run(block.data(), test::byteSize(block), &out, &outSize), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, test::byteSize(block));
    EXPECT_EQ(block, before);

    // Mono works.
    ASSERT_EQ(effect.open(kTouchRate, 1), 0);
    // The same object recovers from the refused count: one channel of 16-bit samples is 2 bytes a
    // frame.
    EXPECT_EQ(effect.frameBytes(), 2);
}

}  // namespace
}  // namespace PlimoPlayer
