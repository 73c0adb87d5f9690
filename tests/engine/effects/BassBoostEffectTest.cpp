/*
 * Compares the bass boost with a low shelf computed independently, both as steady gain per
 * frequency and sample by sample. Most tests open an effect, set its strength, filter a generated
 * signal in blocks and compare the result with the input or a reference. They also fix the limits
 * of the strength, the separation of channel states, saturation, and the handling of mono, wider
 * layouts and 8-bit samples.
 */
#include "BassShelf.h"
#include "Signal.h"

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/BassBoostFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace PlimoPlayer {
namespace {

using test::ParamRecord;
using test::Pcm;
using test::ResponseCase;

// The strength is set after open because setParameter returns 0 only on an open effect; before
// that it would return -1 and fail the check.
std::unique_ptr<AudioEffect> openBassBoost(int rate, int channels, int strength) {
    auto effect = AudioEffect::create(EffectType::BassBoost);
    EXPECT_EQ(effect->open(rate, channels), 0);
    const ParamRecord record({0}, {strength});
    EXPECT_EQ(effect->setParameter(record.get()), 0);
    return effect;
}

// The same shelf in double precision, for sample-by-sample comparison.
std::vector<double> referenceFilter(const std::vector<double>& x, int rate, int strength) {
    const double w = 2.0 * std::numbers::pi * 145.0 / rate;
    // A is the square root of the shelf's gain at zero frequency. Strength 20 means 7 dB, so A is
    // about 1.496 and the gain A * A about 2.24.
    const double A = std::pow(10.0, 0.35 * strength / 40.0);
    const double c = std::cos(w);
    // The term under the root is about 0.216 at strength 20. It turns negative from strength 29
    // on, which would make every coefficient NaN, so callers must stay below that.
    const double t = std::sin(w) * std::sqrt((A * A + 1.0) / 7.0 - (A - 1.0) * (A - 1.0));
    const double a0 = (A + 1.0) + (A - 1.0) * c + t;
    const double b0 = A * ((A + 1.0) - (A - 1.0) * c + t) / a0;
    const double b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0;
    const double b2 = A * ((A + 1.0) - (A - 1.0) * c - t) / a0;
    const double a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0;
    const double a2 = ((A + 1.0) + (A - 1.0) * c - t) / a0;
    std::vector<double> y(x.size());
    // The history starts at zero, as if silence came before the input. The output is not clamped
    // here, so the feedback through y1 and y2 runs on unclipped values.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        y[i] = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i];
    }
    return y;
}

TEST(BassBoostEffect, ShelfGainMatchesTheComputedResponse) {
    constexpr int kSeconds = 2;
    std::vector<ResponseCase> cases;
    for (const int rate : {44100, 48000}) {
        for (const int strength : {10, 20}) {
            for (const double frequency : {0.01, 30.0, 5000.0}) cases.push_back({rate, strength, frequency});
        }
    }
    const std::vector<double> expected = test::bassShelfResponse(cases);
    // The expected gains are matched to the cases by index, so a short result must stop the test
    // before the loop.
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto [rate, strength, frequency] = cases[k];
        if (frequency < 1.0) {
            // At (almost) zero frequency the shelf gives 0.35 dB per step.
            EXPECT_NEAR(20.0 * std::log10(expected[k]), 0.35 * strength, 1e-6);
            continue;
        }
        // Opened first at another rate: the second open must rebuild the
        // coefficients for the new one.
        auto effect = openBassBoost(22050, 2, strength);
        ASSERT_EQ(effect->open(rate, 2), 0);
        const Pcm input = test::sine(rate, 2, kSeconds * rate, frequency, 8000.0);
        Pcm output = input;
        test::runInBlocks(*effect, output, rate, 2);
        for (const int channel : {0, 1}) {
            // Output over input level gives the gain at this frequency, which has to lie within
            // half a percent of the computed one on both channels.
            const double gain = test::rms(output, 2, channel, rate) / test::rms(input, 2, channel, rate);
            EXPECT_NEAR(gain, expected[k], expected[k] * 0.005)
                << rate << " Hz, strength " << strength << ", " << frequency << " Hz, channel " << channel;
        }
    }
}

TEST(BassBoostEffect, SaturatesAndOtherwiseTracksADoublePrecisionShelf) {
    constexpr int kRate = 44100;
    // A full-scale square wave at 60 Hz: strength 20 drives it far past the
    // 16-bit range.
    const Pcm input = test::square(1, kRate, kRate / 60, 32767);
    Pcm output = input;
    auto effect = openBassBoost(kRate, 1, 20);
    test::runInBlocks(*effect, output, kRate, 1);

    std::vector<double> x(input.begin(), input.end());
    const std::vector<double> reference = referenceFilter(x, kRate, 20);
    int clipped = 0;
    for (size_t i = 0; i < output.size(); ++i) {
        // Clamping comes after the reference has run, so its feedback never sees a clipped value.
        // An effect that fed its clipped output back would drift away from this.
        const double want = std::clamp(reference[i], -32768.0, 32767.0);
        ASSERT_NEAR(output[i], want, 64.0) << "sample " << i;
        clipped += std::abs(want) >= 32767.0;
    }
    // Makes sure the test did reach saturation: more than 11025 of the 44100 samples must be at a
    // limit.
    EXPECT_GT(clipped, kRate / 4);
}

TEST(BassBoostEffect, StrengthIsClampedAndZeroSwitchesItOff) {
    constexpr int kRate = 44100;
    const Pcm input = test::noise(2, kRate / 5, 12000, 7);
    auto runWith = [&](int strength) {
        Pcm pcm = input;
        auto effect = openBassBoost(kRate, 2, strength);
        test::runInBlocks(*effect, pcm, kRate, 2);
        return pcm;
    };
    const Pcm strongest = runWith(20);
    EXPECT_NE(strongest, input);
    // 25 acts as 20, and the next check shows that 19 does not, so the limit is exactly 20. Zero
    // and below must return the input bit for bit.
    EXPECT_EQ(runWith(25), strongest);
    EXPECT_NE(runWith(19), strongest);
    EXPECT_EQ(runWith(0), input);
    EXPECT_EQ(runWith(-3), input);

    // Back to 0 after a boost: off again.
    auto effect = openBassBoost(kRate, 2, 12);
    const ParamRecord off({0}, {0});
    EXPECT_EQ(effect->setParameter(off.get()), 0);
    Pcm pcm = input;
    test::runInBlocks(*effect, pcm, kRate, 2);
    EXPECT_EQ(pcm, input);
}

TEST(BassBoostEffect, StrengthSetBeforeOrAfterOpenActsAlike) {
    constexpr int kRate = 48000;
    const Pcm input = test::noise(2, kRate / 5, 12000, 3);
    const ParamRecord record({0}, {10});

    auto before = AudioEffect::create(EffectType::BassBoost);
    // The -1 only says that the record was not applied yet. It is kept and applied by the open
    // that follows, so both effects end up with the same strength.
    EXPECT_EQ(before->setParameter(record.get()), -1);
    ASSERT_EQ(before->open(kRate, 2), 0);
    Pcm early = input;
    test::runInBlocks(*before, early, kRate, 2);

    auto after = AudioEffect::create(EffectType::BassBoost);
    ASSERT_EQ(after->open(kRate, 2), 0);
    EXPECT_EQ(after->setParameter(record.get()), 0);
    Pcm late = input;
    test::runInBlocks(*after, late, kRate, 2);

    EXPECT_NE(early, input);
    EXPECT_EQ(early, late);
}

TEST(BassBoostEffect, ChannelsAreFilteredIndependently) {
    constexpr int kRate = 44100;
    for (const int silent : {0, 1}) {
        Pcm pcm = test::sine(kRate, 2, kRate / 2, 40.0, 10000.0);
        test::silence(pcm, 2, silent);
        auto effect = openBassBoost(kRate, 2, 20);
        test::runInBlocks(*effect, pcm, kRate, 2);
        // The silent channel must stay at exactly zero, since any shared filter state would leak
        // the tone into it. The other must exceed 1.5 times its input level: 10000 / sqrt(2) is
        // about 7071, so the bound is about 10607.
        EXPECT_EQ(test::rms(pcm, 2, silent), 0.0) << "channel " << silent;
        EXPECT_GT(test::rms(pcm, 2, 1 - silent), 10000.0 / std::sqrt(2.0) * 1.5);
    }

    // Mono walks every sample with one state: it matches either channel of
    // the same signal in stereo.
    const Pcm mono = test::noise(1, kRate / 5, 12000, 11);
    Pcm stereo(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    Pcm monoOut = mono;
    test::runInBlocks(*openBassBoost(kRate, 1, 15), monoOut, kRate, 1);
    test::runInBlocks(*openBassBoost(kRate, 2, 15), stereo, kRate, 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(stereo[2 * i], monoOut[i]) << i;
        ASSERT_EQ(stereo[2 * i + 1], monoOut[i]) << i;
    }
}

TEST(BassBoostEffect, WiderLayoutsFilterTheFirstTwoChannelsOnly) {
    constexpr int kRate = 44100;
    const Pcm input = test::sine(kRate, 3, kRate / 5, 50.0, 8000.0);
    Pcm pcm = input;
    test::runInBlocks(*openBassBoost(kRate, 3, 20), pcm, kRate, 3);
    for (size_t i = 0; i < pcm.size(); i += 3) {
        // The first two channels carry the same sine, so filtering each with its own state must
        // give equal results, while the third keeps its input values.
        ASSERT_EQ(pcm[i], pcm[i + 1]) << i;
        ASSERT_EQ(pcm[i + 2], input[i + 2]) << i;
    }
    EXPECT_GT(test::rms(pcm, 3, 0), test::rms(input, 3, 0) * 1.5);
}

TEST(BassBoostFilter, EightBitSamplesFollowTheShelfAroundTheirMidpoint) {
    constexpr int kRate = 44100;
    BassBoostFilter filter;
    filter.setStrength(20);
    filter.configure(kRate, 1);

    std::vector<uint8_t> pcm(kRate / 2);
    std::vector<double> x(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Silence first, then a 60 Hz sine loud enough to clip at 0 and 255.
        const double value = i < 1000 ? 0.0 : std::lround(100.0 * std::sin(2.0 * std::numbers::pi * 60.0 * i / kRate));
        pcm[i] = static_cast<uint8_t>(128 + value);
        // The reference works on a 16-bit scale: an 8-bit step away from the midpoint 128 counts
        // as 256.
        x[i] = value * 256.0;
    }
    filter.process(8, pcm.data(), static_cast<int>(pcm.size()));

    const std::vector<double> reference = referenceFilter(x, kRate, 20);
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Back to 8 bits: the floor rounds negative values downwards, then the midpoint is added
        // and the result held to 0 to 255. A reference of -300 gives -2 and so 126.
        const double want = std::clamp(std::floor(reference[i] / 256.0) + 128.0, 0.0, 255.0);
        ASSERT_NEAR(pcm[i], want, 2.0) << "sample " << i;
    }
    EXPECT_EQ(*std::min_element(pcm.begin(), pcm.end()), 0);
    EXPECT_EQ(*std::max_element(pcm.begin(), pcm.end()), 255);
    // Sample 999 is the last of the silent lead-in, so silence must stay on the midpoint.
    EXPECT_EQ(pcm[999], 128);
}

}  // namespace
}  // namespace PlimoPlayer
