// The delay surround: its parameter records, the right-channel delay heard
// on an impulse, and the loudness leveller's settled gain against a double
// evaluation of its law.
#include "engine/effects/SurroundEffect.h"
#include "engine/effects/dsp/LoudnessLeveller.h"
#include "engine/effects/dsp/Q24Biquad.h"

#include "Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace PlimoPlayer {
namespace {

using test::Pcm;

constexpr int kSurroundRate = 44100;

std::unique_ptr<SurroundEffect> openSurround(int rate = kSurroundRate, int channels = 2) {
    auto effect = std::unique_ptr<SurroundEffect>(
        static_cast<SurroundEffect*>(AudioEffect::create(EffectType::Surround).release()));
    EXPECT_EQ(std::string(effect->name()), "Surround");
    EXPECT_EQ(effect->open(rate, channels), 0);
    return effect;
}

TEST(SurroundEffect, OpensWithTheLevellerOnAtRatioTwoAndGainUpToEight) {
    const auto effect = openSurround();
    const SurroundProcessor& processor = *effect->processor();
    EXPECT_FALSE(processor.delay().enabled());
    EXPECT_TRUE(processor.leveller().enabled());
    EXPECT_FLOAT_EQ(processor.leveller().inverseRatio(), 1.0f / 3.0f);
    EXPECT_EQ(processor.leveller().maxGain(), 8 << 24);
}

TEST(SurroundEffect, RecordsSetDelayLevellerAndMaxGainInKeyOrder) {
    struct Case {
        const char* what;
        std::vector<int32_t> keys, values;
        bool delayOn;
        int delayFrames;
        bool levellerOn;
        float inverseRatio;
        int32_t maxGain;
    };
    const Case cases[] = {
        {"the player's record", {0, 1, 2}, {80, 250, 800}, true, 921, true, 1.0f / 3.5f, 8 << 24},
        {"half a unit of delay", {0}, {50}, true, 576, true, 1.0f / 3.0f, 8 << 24},
        {"ratio 1.0 is off", {1}, {100}, false, 0, false, 1.0f / 3.0f, 8 << 24},
        {"ratio 1.5", {1}, {150}, false, 0, true, 0.4f, 8 << 24},
        {"delay 0 is off", {0}, {0}, false, 0, true, 1.0f / 3.0f, 8 << 24},
        {"unknown key takes no value", {0, 7, 2}, {80, 400}, true, 921, true, 1.0f / 3.0f, 4 << 24},
        {"a huge delay is held", {0}, {2000000000}, true, StereoDelay::kMaxDelayFrames, true, 1.0f / 3.0f, 8 << 24},
    };
    for (const Case& c : cases) {
        const auto effect = openSurround();
        const test::ParamRecord record(c.keys, c.values);
        ASSERT_EQ(effect->setParameter(record.get()), 0) << c.what;
        const SurroundProcessor& processor = *effect->processor();
        EXPECT_EQ(processor.delay().enabled(), c.delayOn) << c.what;
        if (c.delayOn) {
            EXPECT_EQ(processor.delay().delayFrames(), c.delayFrames) << c.what;
        }
        EXPECT_EQ(processor.leveller().enabled(), c.levellerOn) << c.what;
        EXPECT_FLOAT_EQ(processor.leveller().inverseRatio(), c.inverseRatio) << c.what;
        EXPECT_EQ(processor.leveller().maxGain(), c.maxGain) << c.what;
    }
    const auto effect = openSurround();
    const effect_param_t empty{4, 4, nullptr};
    EXPECT_EQ(effect->setParameter(&empty), -1);
}

// The frames of one channel of interleaved stereo.
std::vector<int> channelOf(const Pcm& pcm, int channel) {
    std::vector<int> out;
    for (size_t i = size_t(channel); i < pcm.size(); i += 2) out.push_back(pcm[i]);
    return out;
}

TEST(SurroundEffect, RightChannelComesOutExactlyTheDelayLateAndLeftAtOnce) {
    struct Case {
        int32_t value;
        int frames;
    };
    for (const Case c : {Case{80, 921}, Case{50, 576}}) {
        const auto effect = openSurround();
        const test::ParamRecord record({0, 1}, {c.value, 100});
        ASSERT_EQ(effect->setParameter(record.get()), 0);
        // Half a second in the output's 100 ms blocks, an impulse at frame
        // 10 in both channels over a quiet ramp that shows every frame.
        Pcm pcm(size_t(kSurroundRate / 2) * 2);
        for (size_t f = 0; f < pcm.size() / 2; ++f) {
            pcm[2 * f] = pcm[2 * f + 1] = static_cast<int16_t>(1 + f % 100);
        }
        pcm[20] = pcm[21] = 30000;
        const Pcm input = pcm;
        test::runInBlocks(*effect, pcm, kSurroundRate, 2);
        EXPECT_EQ(channelOf(pcm, 0), channelOf(input, 0)) << c.value;
        const std::vector<int> right = channelOf(pcm, 1);
        const std::vector<int> original = channelOf(input, 1);
        for (int f = 0; f < c.frames; ++f) ASSERT_EQ(right[size_t(f)], 0) << c.value << " frame " << f;
        for (size_t f = size_t(c.frames); f < right.size(); ++f) {
            ASSERT_EQ(right[f], original[f - size_t(c.frames)]) << c.value << " frame " << f;
        }
        EXPECT_EQ(right[size_t(10 + c.frames)], 30000);
    }
}

TEST(SurroundEffect, ChunksEndOnWholeFramesAtRatesWhereATenthIsNot) {
    // 11025 Hz stereo: a tenth of a second is 1102.5 frames. A 2 s block
    // goes through many chunks; the delay must stay on the right channel.
    constexpr int kOddRate = 11025;
    const auto effect = openSurround(kOddRate, 2);
    const test::ParamRecord record({0, 1}, {50, 100});
    ASSERT_EQ(effect->setParameter(record.get()), 0);
    Pcm pcm(size_t(2 * kOddRate) * 2);
    for (size_t f = 0; f < pcm.size() / 2; ++f) {
        pcm[2 * f] = static_cast<int16_t>(f % 1000);
        pcm[2 * f + 1] = static_cast<int16_t>(-int(f % 1000) - 1);
    }
    const Pcm input = pcm;
    test::runInPlace(*effect, pcm);
    EXPECT_EQ(channelOf(pcm, 0), channelOf(input, 0));
    const std::vector<int> right = channelOf(pcm, 1);
    const std::vector<int> original = channelOf(input, 1);
    for (size_t f = 576; f < right.size(); ++f) ASSERT_EQ(right[f], original[f - 576]) << f;
}

TEST(SurroundEffect, DelayActsOnlyOnStereoAndTheLevellerOnlyUpToTwoChannels) {
    for (const int channels : {1, 3}) {
        const auto effect = openSurround(kSurroundRate, channels);
        // Delay on; with 3 channels the leveller is on too and must pass.
        const test::ParamRecord record({0, 1}, {80, channels == 1 ? 100 : 250});
        ASSERT_EQ(effect->setParameter(record.get()), 0);
        Pcm pcm = test::noise(channels, kSurroundRate / 2, 8000, 3);
        const Pcm input = pcm;
        test::runInBlocks(*effect, pcm, kSurroundRate, channels);
        EXPECT_EQ(pcm, input) << channels << " channels";
    }
}

// The weighting band-pass in double: the cookbook constant-skirt design.
class DoubleBandPass {
public:
    DoubleBandPass(double f0, double fs, double q) {
        const double w = 2.0 * std::numbers::pi * f0 / fs;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        b0_ = std::sin(w) / 2.0 / a0;
        b2_ = -b0_;
        a1_ = -2.0 * std::cos(w) / a0;
        a2_ = (1.0 - alpha) / a0;
    }
    double process(double x) {
        const double y = b0_ * x + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_, b2_, a1_, a2_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

TEST(Q24Biquad, BandPassFollowsTheDoubleDesignWithinAFewSteps) {
    Q24Biquad fixed;
    fixed.designBandPass(2200.0f, 44100.0f, 0.33f);
    DoubleBandPass reference(2200.0, 44100.0, 0.33);
    const Pcm input = test::noise(1, 4000, 30000, 9);
    double worst = 0.0;
    for (const int16_t s : input) {
        const double y = fixed.process(int32_t{s} << 9) / double(1 << 24);
        worst = std::max(worst, std::fabs(y - reference.process(s / 32768.0)));
    }
    // Q24 coefficients and five roundings a step: far below one 16-bit step.
    EXPECT_LT(worst, 1e-5);

    Q24Biquad identity;
    EXPECT_EQ(identity.process(12345), 12345);
}

/// The leveller's settled gain by its law, in double: the weighted mean
/// square of the louder channel gives the level, the level the correction,
/// the correction the gain, held at the largest gain.
double settledGain(const Pcm& pcm, double inverseRatio, double maxGain) {
    double worst = 0.0;
    for (int c = 0; c < 2; ++c) {
        DoubleBandPass band(2200.0, kSurroundRate, 0.33);
        double sum = 0.0;
        for (size_t i = size_t(c); i < pcm.size(); i += 2) {
            const double y = band.process(pcm[i] / 32768.0);
            sum += y * y;
        }
        worst = std::max(worst, sum / double(pcm.size() / 2));
    }
    const double level = 23.0 + 10.0 * std::log10(worst + 1e-10);
    const double change = level * inverseRatio - level;
    const double gain = std::pow(10.0, (change - 50.0 * (change / 100.0) * (change / 100.0)) / 20.0);
    return std::min(gain, maxGain);
}

TEST(LoudnessLeveller, WhiteNoiseSettlesToTheGainTheLawGives) {
    for (const double dbfs : {-40.0, -23.0, -10.0}) {
        const auto effect = openSurround();
        // Uniform noise: RMS is the amplitude over sqrt(3).
        const int amplitude = int(32767.0 * std::pow(10.0, dbfs / 20.0) * std::sqrt(3.0));
        Pcm pcm = test::noise(2, 30 * kSurroundRate, amplitude, 17);
        const Pcm input = pcm;
        test::runInBlocks(*effect, pcm, kSurroundRate, 2);
        const int tail = 25 * kSurroundRate;
        const double measured = test::rms(pcm, 2, 0, tail) / test::rms(input, 2, 0, tail);
        const double expected = settledGain(Pcm(input.begin() + 2 * tail, input.end()), 1.0 / 3.0, 8.0);
        EXPECT_NEAR(20.0 * std::log10(measured), 20.0 * std::log10(expected), 0.5) << dbfs << " dBFS";
    }
}

TEST(LoudnessLeveller, SilenceRaisesTheGainSlowlyTowardTheLargest) {
    struct Case {
        double silentSeconds;
        double lowest, highest;
    };
    // A quiet tone right after the silence is heard at the gain the silence
    // left: near 8 after 10 s, still far below after 0.5 s (rising is slow).
    for (const Case c : {Case{10.0, 7.6, 8.0}, Case{0.5, 0.99, 3.0}}) {
        const auto effect = openSurround();
        Pcm pcm(size_t(c.silentSeconds * kSurroundRate) * 2);
        test::runInBlocks(*effect, pcm, kSurroundRate, 2);
        ASSERT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; }));
        Pcm tone = test::sine(kSurroundRate, 2, 2048, 1000.0, 1000.0);
        const Pcm input = tone;
        test::runInPlace(*effect, tone);
        // The limiters delay by 255 frames; look at the first 300 frames out.
        double gain = 0.0;
        for (int f = 300; f < 600; ++f) {
            if (std::abs(input[size_t(2 * (f - 255))]) > 500) {
                gain = std::max(gain, double(tone[size_t(2 * f)]) / input[size_t(2 * (f - 255))]);
            }
        }
        EXPECT_GE(gain, c.lowest) << c.silentSeconds;
        EXPECT_LE(gain, c.highest) << c.silentSeconds;
    }
}

TEST(LoudnessLeveller, FullScaleNoiseAfterLongSilenceStaysWithinTheLimiter) {
    const auto effect = openSurround();
    Pcm silence(size_t(10 * kSurroundRate) * 2);
    test::runInBlocks(*effect, silence, kSurroundRate, 2);
    Pcm pcm = test::noise(2, 2 * kSurroundRate, 32767, 23);
    const Pcm input = pcm;
    test::runInBlocks(*effect, pcm, kSurroundRate, 2);
    // A wrapped sample would turn its sign against the input it came from.
    for (size_t f = 255; f < pcm.size() / 2; ++f) {
        for (size_t c = 0; c < 2; ++c) {
            const int in = input[2 * (f - 255) + c];
            const int out = pcm[2 * f + c];
            ASSERT_TRUE(out == 0 || in == 0 || (in > 0) == (out > 0))
                << "frame " << f << " in " << in << " out " << out;
        }
    }
    // The gain the silence left drove the first frames into the limiter.
    int loudest = 0;
    for (size_t i = 2 * 255; i < 2 * 2048; ++i) loudest = std::max(loudest, std::abs(int(pcm[i])));
    EXPECT_GE(loudest, 32000);
}

}  // namespace
}  // namespace PlimoPlayer
