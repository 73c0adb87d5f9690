/*
 * Drives a dynamic range effect with synthetic 16-bit signals and checks its timing, level curve
 * and channel handling. openDrc builds the effect through the factory, runDrc makes one call and
 * hides where the result was put, and joinDrc cuts a long signal into calls and joins what
 * returns. The effect carries state from call to call, so each case opens a new one. Its
 * look-ahead makes the joined output shorter than the input: 200 stereo frames, or 400 samples, at
 * the higher rates.
 */
#include "Signal.h"

#include "engine/core/Allocation.h"
#include "engine/effects/DRCEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace PlimoPlayer {
namespace {

using test::Pcm;

// The factory hands back the base type, so ownership passes through a cast to reach the methods
// the tests read. GoogleTest's ASSERT macros cannot be used in a function that returns a value, so
// a null result is reported with EXPECT and open is then skipped.
std::unique_ptr<DRCEffect> openDrc(int rate, int channels) {
    auto effect = std::unique_ptr<DRCEffect>(dynamic_cast<DRCEffect*>(AudioEffect::create(EffectType::DRC).release()));
    EXPECT_NE(effect, nullptr);
    if (effect) {
        EXPECT_EQ(effect->open(rate, channels), 0);
    }
    return effect;
}

struct DrcBlock {
    Pcm samples;  // what came out, whether in place or in a new buffer
    bool newBuffer = false;
};

// The block is taken by value because the effect may write its result over the input. A null out
// after the call means the result is in the block; otherwise it is in a buffer the effect
// allocated.
DrcBlock runDrc(AudioEffect& effect, Pcm block) {
    char* out = nullptr;
    // Starting at -1 shows whether the effect set the size at all, since even an empty result must
    // report 0.
    int outSize = -1;
    effect.run(block.empty() ? nullptr : block.data(), test::byteSize(block), &out, &outSize);
    DrcBlock result;
    EXPECT_GE(outSize, 0);
    if (out != nullptr) {
        const auto* samples = reinterpret_cast<const int16_t*>(out);
        // Sizes cross this interface in bytes, so half of outSize is the number of 16-bit samples.
        result.samples.assign(samples, samples + outSize / 2);
        result.newBuffer = true;
        // The caller owns a new buffer and must hand it back through engineRelease, which can only
        // happen after the samples are copied.
        engineRelease(out);
    } else {
        result.samples.assign(block.begin(), block.begin() + std::min<size_t>(outSize / 2, block.size()));
    }
    return result;
}

/// Runs a signal through in blocks of `frames` and joins the output.
Pcm joinDrc(AudioEffect& effect, const Pcm& pcm, int channels, int frames) {
    Pcm joined;
    const size_t block = size_t(frames) * channels;
    // The step is a whole number of frames, so channels stay aligned; the last block may be
    // shorter.
    for (size_t at = 0; at < pcm.size(); at += block) {
        const DrcBlock out = runDrc(effect, Pcm(pcm.begin() + at, pcm.begin() + std::min(pcm.size(), at + block)));
        joined.insert(joined.end(), out.samples.begin(), out.samples.end());
    }
    return joined;
}

TEST(DRCEffect, InitSetsTheCurveAndTheLookAheadByRate) {
    struct Case {
        int rate;
        int lookahead;
        int preview;
    };
    // The look-ahead changes between 24000 and 24001 Hz, so both sides of that boundary are
    // listed.
    for (const Case c : {Case{44100, 200, 10}, Case{24001, 200, 10}, Case{24000, 100, 5}, Case{22050, 100, 5}}) {
        const auto effect = openDrc(c.rate, 2);
        const DRC* drc = effect->processor().drc();
        ASSERT_NE(drc, nullptr);
        EXPECT_EQ(drc->lookahead(), c.lookahead) << c.rate;
        EXPECT_EQ(effect->processor().lookahead(), c.lookahead);
        EXPECT_EQ(drc->previewLength(), c.preview);
        // This is how much output still has to be thrown away because it comes from the empty
        // history. It starts at the full look-ahead and reaches 0 once audio flows.
        EXPECT_EQ(drc->dropFirst(), c.lookahead);
        EXPECT_DOUBLE_EQ(drc->power(), 0.5);
        // 3276.8 is a tenth of 32768, which is 20 dB below full scale.
        EXPECT_NEAR(drc->threshold(), 3276.8, 1e-9);
        EXPECT_EQ(drc->ceiling(), 11398);
        EXPECT_EQ(drc->compGain(), 32768u);
        EXPECT_EQ(drc->limGain(), 32768u);
    }
    // Channel counts it cannot lay a voice out in are refused.
    const auto six = AudioEffect::create(EffectType::DRC);
    EXPECT_EQ(six->open(44100, 6), -1);
}

TEST(DRCEffect, HoldsBackTheLookAheadAndWritesTheVoiceToBothChannels) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::vector<int> callFrames;
        std::vector<int> outSamples;
        bool lastInNewBuffer;
    };
    // The rows fit one rule: input collects until more than the look-ahead is waiting, then all of
    // it comes out, less what is still to be dropped. At 22.05 kHz 100 frames are not more than
    // 100, so nothing comes; 50 more make 150, and dropping 100 leaves 50 frames, or 100 samples.
    // In the last row 150 + 100 = 250 samples leave on a call that brought only 100, so they
    // cannot fit in place and need a new buffer.
    const Case cases[] = {
        {"stereo 44.1 kHz", 44100, 2, {100, 200}, {0, 200}, false},
        {"stereo 22.05 kHz", 22050, 2, {100, 50}, {0, 100}, false},
        {"stereo 22.05 kHz past the look-ahead", 22050, 2, {101, 150, 50}, {2, 300, 0}, false},
        {"mono", 44100, 1, {300, 250}, {100, 250}, false},
        {"mono, what waited comes with a short block", 44100, 1, {300, 150, 100}, {100, 0, 250}, true},
    };
    for (const Case& c : cases) {
        const auto effect = openDrc(c.rate, c.channels);
        int total = 0;
        for (const int frames : c.callFrames) total += frames;
        // A peak of 2000 stays under the threshold of 3276.8, so the gain leaves the samples alone
        // and the output can be compared exactly.
        const Pcm quiet = test::sine(c.rate, c.channels, total, 700.0, 2000.0);
        Pcm joined;
        size_t at = 0;
        for (size_t k = 0; k < c.callFrames.size(); ++k) {
            const size_t samples = size_t(c.callFrames[k]) * c.channels;
            const DrcBlock out = runDrc(*effect, Pcm(quiet.begin() + at, quiet.begin() + at + samples));
            at += samples;
            EXPECT_EQ(int(out.samples.size()), c.outSamples[k]) << c.name << " call " << k;
            if (k + 1 == c.callFrames.size()) {
                EXPECT_EQ(out.newBuffer, c.lastInNewBuffer) << c.name;
            }
            joined.insert(joined.end(), out.samples.begin(), out.samples.end());
        }
        // Below the threshold the joined output is the voice as it went in;
        // the empty history's samples are dropped.
        const size_t frames = joined.size() / c.channels;
        for (size_t f = 0; f < frames; ++f) {
            const int16_t expected = quiet[f * c.channels];
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(joined[f * c.channels + ch], expected) << c.name << " " << f;
        }
        EXPECT_EQ(effect->processor().drc()->dropFirst(), 0);
    }
}

TEST(DRCEffect, CompressesOnlyTheLeftChannel) {
    for (const int silent : {0, 1}) {
        const auto effect = openDrc(44100, 2);
        Pcm pcm = test::noise(2, 44100, 20000, 9);
        // Silencing the left channel must silence both outputs even though the right is loud.
        // Silencing the right must leave the left's sound on both.
        test::silence(pcm, 2, silent);
        const Pcm out = joinDrc(*effect, pcm, 2, 4410);
        ASSERT_EQ(out.size(), pcm.size() - 400);
        const double left = test::rms(out, 2, 0);
        // Exact equality is right for these doubles because both channels should hold identical
        // samples.
        EXPECT_EQ(left, test::rms(out, 2, 1));
        if (silent == 0) {
            EXPECT_EQ(left, 0.0);
        } else {
            EXPECT_GT(left, 1000.0);
        }
    }
}

TEST(DRCEffect, NoInputPassesThrough) {
    const auto effect = openDrc(44100, 2);
    // The pointer starts out non-null on purpose, so the null check below passes only if the
    // effect clears it.
    char* out = reinterpret_cast<char*>(&out);
    int outSize = -1;
    EXPECT_EQ(effect->run(nullptr, 0, &out, &outSize), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, 0);
    EXPECT_EQ(effect->processor().fill(), 0);
}

TEST(DRCEffect, LargeBlocksAreTakenInPieces) {
    // 100 ms blocks at 48 kHz are more than 4096 samples of the voice.
    const auto effect = openDrc(48000, 2);
    const Pcm pcm = test::sine(48000, 2, 48000, 500.0, 2500.0);
    const Pcm out = joinDrc(*effect, pcm, 2, 4800);
    ASSERT_EQ(out.size(), pcm.size() - 400);
    // The peak of 2500 is below the threshold, so a sample lost, repeated or changed where one
    // piece meets the next breaks the exact match.
    for (size_t f = 0; f < out.size() / 2; ++f) ASSERT_EQ(out[f * 2], pcm[f * 2]) << f;
}

// firstSample indexes interleaved samples, not frames, and the peak is taken over both channels
// together.
double peakOf(const Pcm& pcm, size_t firstSample) {
    int peak = 0;
    for (size_t i = firstSample; i < pcm.size(); ++i) peak = std::max(peak, std::abs(int{pcm[i]}));
    return peak;
}

TEST(DRCEffect, FollowsATwoToOneCurveAboveMinusTwentyDecibels) {
    constexpr int kRate = 44100;
    std::vector<double> outDb;
    for (int level = -40; level <= 0; level += 5) {
        const auto effect = openDrc(kRate, 2);
        // At -20 dB the amplitude is 3276.7, just under the threshold of 3276.8, which is why that
        // level still belongs to the exact comparison below.
        const Pcm in = test::sine(kRate, 2, 2 * kRate, 1000.0, 32767.0 * std::pow(10.0, level / 20.0));
        const Pcm out = joinDrc(*effect, in, 2, 4410);
        // The first call comes out 200 samples short, later ones whole.
        ASSERT_EQ(out.size(), in.size() - 400) << level;
        if (level <= -20) {
            for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], in[i]) << level << " " << i;
        }
        // The last second, in steady state.
        outDb.push_back(20.0 * std::log10(test::rms(out, 2, 0, kRate) / test::rms(in, 2, 0, kRate)) + level);
    }
    // Between levels that are both compressed; the step across the knee
    // is steeper, since the envelope runs a little below the peak.
    for (size_t k = 6; k < outDb.size(); ++k) {
        EXPECT_NEAR((outDb[k] - outDb[k - 1]) / 5.0, 0.5, 0.05) << "from " << -40 + 5 * int(k - 1) << " dBFS";
    }
    // An ideal two-to-one curve from -20 dB would put full scale at -20 + 20 / 2 = -10 dB, which
    // lies inside this tolerance.
    EXPECT_NEAR(outDb.back(), -9.7, 0.5);
}

TEST(DRCEffect, FullScaleTonesPeakNearTheCeiling) {
    constexpr int kRate = 44100;
    // The range matters because half a cycle at 50 Hz is 441 samples, longer than the 200-sample
    // look-ahead, while at 1000 Hz it is about 22.
    for (const double frequency : {50.0, 100.0, 200.0, 500.0, 1000.0}) {
        const auto effect = openDrc(kRate, 2);
        const Pcm in = test::sine(kRate, 2, 2 * kRate, frequency, 32767.0);
        const Pcm out = joinDrc(*effect, in, 2, 4410);
        // kRate counts interleaved samples here, so the first 22050 frames, half a second, are
        // left out while the gain settles.
        const double ratio = peakOf(out, size_t(kRate)) / effect->processor().drc()->ceiling();
        EXPECT_NEAR(ratio, 1.0, 0.1) << frequency << " Hz";
    }
}

}  // namespace
}  // namespace PlimoPlayer
