#include "engine/effects/dsp/LookAheadLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kDelay = 255;

/// Full-scale units to a member's samples and back.
template <typename Limiter>
typename Limiter::Sample toSample(double unit) {
    using Format = typename Limiter::NumberFormat;
    if constexpr (std::is_floating_point_v<typename Limiter::Sample>) {
        return static_cast<float>(unit);
    } else {
        return static_cast<int32_t>(std::lround(unit * Format::kOne));
    }
}

template <typename Limiter>
double toUnit(typename Limiter::Sample sample) {
    return static_cast<double>(sample) / Limiter::NumberFormat::kOne;
}

template <typename Limiter>
std::vector<double> limit(Limiter& limiter, const std::vector<double>& input) {
    std::vector<double> output;
    output.reserve(input.size());
    for (const double x : input) output.push_back(toUnit<Limiter>(limiter.Process(toSample<Limiter>(x))));
    return output;
}

std::vector<double> noise(int count, double amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-amplitude, amplitude);
    std::vector<double> samples(count);
    for (double& s : samples) s = value(random);
    return samples;
}

template <typename Limiter>
class LookAheadLimiterTest : public ::testing::Test {};

using Members = ::testing::Types<C3DLimiter, Q24Limiter, Q23Limiter>;
TYPED_TEST_SUITE(LookAheadLimiterTest, Members);

TYPED_TEST(LookAheadLimiterTest, DelaysBy255AtTheRestingGain) {
    TypeParam limiter;
    // Whatever came before, a reset starts from silence.
    limit(limiter, noise(1000, 3.0, 1));
    limiter.Reset();
    const std::vector<double> input = noise(4000, 0.5, 2);
    const std::vector<double> output = limit(limiter, input);
    for (int i = 0; i < kDelay; ++i) ASSERT_EQ(output[i], 0.0) << i;
    // With no peak the smoothed target settles at 0.0999 / 0.1001 of unity
    // within a few hundred samples of the reset, and the gain follows it.
    const double resting = 0.0999 / 0.1001;
    for (int i = 1000; i < 4000; ++i) ASSERT_NEAR(output[i], input[i - kDelay] * resting, 1e-5) << i;
    // So a constant half scale comes out a little lower, not unchanged.
    limiter.Reset();
    const std::vector<double> half = limit(limiter, std::vector<double>(2000, 0.5));
    EXPECT_NEAR(half.back(), 0.5 * resting, 1e-5);
}

TYPED_TEST(LookAheadLimiterTest, SingleFullScaleSampleComesOutAtMostTheThreshold) {
    TypeParam limiter;
    std::vector<double> input(3000, 0.0);
    input[1000] = 1.0;
    const std::vector<double> output = limit(limiter, input);
    const double threshold = toUnit<TypeParam>(limiter.threshold());
    for (size_t i = 0; i < output.size(); ++i) {
        if (i == 1000 + kDelay) {
            EXPECT_GT(output[i], 0.99) << "the peak is lowered, not removed";
            EXPECT_LE(output[i], threshold);
        } else {
            ASSERT_EQ(output[i], 0.0) << i;
        }
    }
}

TYPED_TEST(LookAheadLimiterTest, GainRecoversOnTheReleaseCurve) {
    using Format = typename TypeParam::NumberFormat;
    constexpr double kLevel = 0.25;
    constexpr int kPeakAt = 1000;
    constexpr int kFrom = kPeakAt + kDelay + 150;  // the peak has left and the target is back up
    constexpr int kSpan = 10000;
    std::vector<double> input(kFrom + kSpan + 1, kLevel);
    input[kPeakAt] = 4.0;
    TypeParam limiter;
    const std::vector<double> output = limit(limiter, input);

    const double threshold = toUnit<TypeParam>(limiter.threshold());
    EXPECT_LE(output[kPeakAt + kDelay], threshold);
    EXPECT_GT(output[kPeakAt + kDelay], 0.99);
    // Ahead of the peak the gain glides down to about threshold / 4.
    EXPECT_NEAR(output[kPeakAt + kDelay - 1] / kLevel, 0.25, 0.01);

    // g <- add + keep g, that is g(n) = s + (g(0) - s) keep^n with s = add / (1 - keep).
    const double add = static_cast<double>(Format::kReleaseAdd) / Format::kOne;
    const double keep = static_cast<double>(Format::kReleaseKeep) / Format::kOne;
    const double settle = add / (1.0 - keep);
    const double start = output[kFrom] / kLevel;
    const double expected = settle + (start - settle) * std::pow(keep, kSpan);
    EXPECT_LT(start, 0.3);
    EXPECT_NEAR(output[kFrom + kSpan] / kLevel, expected, 2e-4) << "from " << start;
}

TYPED_TEST(LookAheadLimiterTest, NoiseFourTimesOverFullScaleNeverPassesTheThreshold) {
    TypeParam limiter;
    const auto threshold = limiter.threshold();
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-4.0, 4.0);
    double loudest = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const auto y = limiter.Process(toSample<TypeParam>(value(random)));
        ASSERT_LE(std::abs(y), threshold) << i;
        loudest = std::max(loudest, std::abs(toUnit<TypeParam>(y)));
    }
    EXPECT_GT(loudest, 0.9);
}

/// The largest difference between the float member and each fixed-point
/// one on the same input, in full-scale units.
std::pair<double, double> disagreement(const std::vector<double>& input) {
    C3DLimiter floating;
    Q24Limiter q24;
    Q23Limiter q23;
    const std::vector<double> reference = limit(floating, input);
    const std::vector<double> out24 = limit(q24, input);
    const std::vector<double> out23 = limit(q23, input);
    std::pair<double, double> worst;
    for (size_t i = 0; i < input.size(); ++i) {
        worst.first = std::max(worst.first, std::fabs(out24[i] - reference[i]));
        worst.second = std::max(worst.second, std::fabs(out23[i] - reference[i]));
    }
    return worst;
}

TEST(LookAheadLimiter, MembersAgreeWithinTheirQuantisation) {
    // Below the threshold all three rest at the same gain.
    const auto [quiet24, quiet23] = disagreement(noise(30000, 0.9, 4));
    EXPECT_LE(quiet24, 0x1p-22);
    EXPECT_LE(quiet23, 0x1p-21);

    // Loud bursts make them limit. The release then differs by more than
    // the sample quantisation: as floats, 0.0001 / (1 - 0.9999) is 0.99983
    // rather than 1, and a rounding made each sample lives on through the
    // 10000-sample release. Both stay within 2^-12 of full scale.
    std::vector<double> input = noise(30000, 0.5, 5);
    for (size_t i = 0; i < input.size(); ++i) {
        if (i % 3000 < 300) input[i] *= 3.0;
    }
    const auto [loud24, loud23] = disagreement(input);
    EXPECT_LE(loud24, 0x1p-12);
    EXPECT_LE(loud23, 0x1p-12);
}

TEST(LookAheadLimiter, FixedPointThresholdSetter) {
    struct Case {
        float threshold;
        int32_t q24;
        int32_t q23;
    };
    for (const Case& c : {Case{1.0f, 16777216, 8388608}, Case{0.5f, 8388608, 4194304}, Case{0.9999f, 16775538, 8387769},
                          Case{0.25f + 0x1p-25f, 4194305, 2097152}}) {
        Q24Limiter q24;
        Q23Limiter q23;
        q24.setThreshold(c.threshold);
        q23.setThreshold(c.threshold);
        EXPECT_EQ(q24.threshold(), c.q24) << c.threshold;
        EXPECT_EQ(q23.threshold(), c.q23) << c.threshold;
    }
    // A lowered threshold is the new ceiling.
    Q24Limiter limiter;
    limiter.setThreshold(0.5f);
    for (const double x : noise(20000, 1.0, 5)) ASSERT_LE(std::abs(limiter.Process(toSample<Q24Limiter>(x))), 8388608);
}

TEST(LookAheadLimiter, Q23Converters) {
    for (int s = -32768; s <= 32767; ++s) {
        const auto sample = static_cast<int16_t>(s);
        ASSERT_EQ(q23FromPcm16(sample), s * 256);
        ASSERT_EQ(pcm16FromQ23(q23FromPcm16(sample)), sample);
    }
    struct Case {
        int32_t q23;
        int16_t pcm;
    };
    for (const Case& c : {Case{127, 0}, Case{128, 1}, Case{-128, 0}, Case{-129, -1}, Case{8388607, 32767},
                          Case{-8388608, -32768}, Case{-8388736, -32768}}) {
        EXPECT_EQ(pcm16FromQ23(c.q23), c.pcm) << c.q23;
    }
    EXPECT_EQ(C3DLimiter::FloatMax(0.5f, -2.0f), 0.5f);
    EXPECT_EQ(C3DLimiter::FloatMax(-0.5f, 0.75f), 0.75f);
}

}  // namespace
}  // namespace PlimoPlayer
