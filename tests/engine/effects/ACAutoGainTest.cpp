#include "EqResponse.h"

#include "engine/effects/dsp/ACAutoGain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = ACAutoGain::kChannels;

/// The level filter, band-pass at 2.2 kHz with Q 0.33, run in double from
/// coefficients that SciPy's side designs (once: starting it is slow).
class ReferenceLevelFilter {
public:
    ReferenceLevelFilter() {
        static const std::vector<std::vector<double>> rows =
            test::biquadResponse(R"([{"design": "band_pass", "freq": 2200, "rate": )" + std::to_string(kRate) +
                                 R"(, "q": 0.33, "probes": []}])");
        EXPECT_EQ(rows.size(), 1u);
        if (rows.size() == 1 && rows[0].size() == 5) std::copy(rows[0].begin(), rows[0].end(), c_);
    }

    double run(double x, int channel) {
        double* h = history_[channel];
        const double y = c_[0] * x + c_[1] * h[0] + c_[2] * h[1] + c_[3] * h[2] + c_[4] * h[3];
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        return y;
    }

    void clear() { std::fill(&history_[0][0], &history_[0][0] + kChannels * 4, 0.0); }

private:
    double c_[5] = {};  // b0 b1 b2 c1 c2
    double history_[kChannels][4] = {};
};

/// Steps 2 to 5 of the gain law in double: the target factor for a
/// band-limited mean square `power` after `blocks` blocks since a reset.
double lawTarget(double power, int blocks, double ratio) {
    const double level = 23.0 + 10.0 * std::log10(power + 1e-10);
    const double correction = (level / (1.0 + ratio) - level) * std::min(blocks, 100) / 100.0;
    const double shaped = correction - 50.0 * (correction / 100.0) * (correction / 100.0);
    return std::pow(10.0, shaped / 20.0);
}

/// A gain moved by float additions, one per frame, may be off by half a
/// float step each time.
double accumulated(int frames, double gain) { return frames * std::fabs(gain) * 0x1p-24; }

/// An automatic gain with the engine's settings, fed stereo noise block by
/// block, beside the reference filter and the law.
class Harness {
public:
    explicit Harness(float ratio = 1.0f, float gain = 1.0f, float maxGain = 4.0f) : ratio_(ratio), gain_(gain) {
        agc_.setParameters(ratio, gain, maxGain);
    }

    /// Leaves the automatic gain at its defaults, which the law follows as
    /// ratio 1 and gain 1.
    struct Defaults {};
    explicit Harness(Defaults) : ratio_(1.0), gain_(1.0) {}

    /// Runs one block of uniform noise of the given RMS (0 for digital
    /// silence) and returns the left channel's gain at each frame, read off
    /// output / input.
    std::vector<double> run(int frames, double rms) {
        const double amplitude = rms * std::sqrt(3.0);
        std::uniform_real_distribution<float> value(static_cast<float>(-amplitude), static_cast<float>(amplitude));
        std::vector<float> block(static_cast<size_t>(frames) * kChannels);
        for (float& s : block) s = value(random_);
        const std::vector<float> input = block;

        double power = 0.0;
        for (int c = 0; c < kChannels; ++c) {
            double sum = 0.0;
            for (int i = 0; i < frames; ++i) {
                const double y = reference_.run(input[i * kChannels + c], c);
                sum += y * y;
            }
            power = std::max(power, sum / frames);
        }
        ++blocks_;
        target_ = gain_ * lawTarget(power, blocks_, ratio_);

        agc_.process(block.data(), frames);
        std::vector<double> gains;
        for (int i = 0; i < frames; ++i) {
            const double in = input[i * kChannels];
            gains.push_back(in == 0.0 ? 0.0 : block[i * kChannels] / in);
        }
        return gains;
    }

    /// The gain the next block starts with, read off a copy so that the
    /// probe moves nothing.
    double gainNow() const {
        ACAutoGain copy = agc_;
        float probe[kChannels] = {0.125f, 0.125f};
        copy.process(probe, 1);
        return probe[0] / 0.125;
    }

    /// What the law wants after the last block.
    double target() const { return target_; }
    ACAutoGain& agc() { return agc_; }
    /// Follows a reset of the automatic gain.
    void restart() {
        blocks_ = 0;
        reference_.clear();
    }

private:
    ACAutoGain agc_;
    ReferenceLevelFilter reference_;
    double ratio_;
    double gain_;
    int blocks_ = 0;
    double target_ = 1.0;
    std::mt19937 random_{11};
};

TEST(ACAutoGain, SilenceRaisesTheGainsToTheCeiling) {
    // Fresh defaults: the ceiling is 1.0, so silence leaves the gains there.
    ACAutoGain fresh;
    std::vector<float> silence(1024 * kChannels, 0.0f);
    for (int b = 0; b < 50; ++b) fresh.process(silence.data(), 1024);
    std::vector<float> probe = {0.25f, -0.5f};
    fresh.process(probe.data(), 1);
    EXPECT_EQ(probe[0], 0.25f);
    EXPECT_EQ(probe[1], -0.5f);

    // Silence reads as -77 dB; the first block goes 1/100 of the way, and
    // rising at a sixteenth of the falling speed over 1102.5 steps.
    Harness harness;
    harness.run(1024, 0.0);
    const double firstTarget = lawTarget(0.0, 1, 1.0);
    EXPECT_NEAR(harness.target(), std::pow(10.0, (38.5 / 100 - 50 * 0.00385 * 0.00385) / 20), 1e-12);
    EXPECT_NEAR(harness.gainNow(), 1.0 + 1024 * (firstTarget - 1.0) / 1102.5 / 16.0, accumulated(1024, 1.0));
    for (int b = 0; b < 300; ++b) harness.run(1024, 0.0);
    EXPECT_EQ(harness.gainNow(), 4.0);
}

TEST(ACAutoGain, FirstBlockAfterResetAppliesOneHundredthOfTheCorrection) {
    Harness harness{Harness::Defaults{}};
    // Loud, so the gain falls, and as long as the block is (2205 frames
    // against 1102.5) it ends exactly on the target.
    harness.run(2205, 0.5);
    // Far from the full correction, and 1/50 would fall twice as far.
    EXPECT_LT(harness.target(), 0.999);
    EXPECT_NEAR(harness.gainNow(), harness.target(), accumulated(2205, 1.0));
}

TEST(ACAutoGain, GainsFallWithinABlockAndRiseSixteenTimesSlower) {
    constexpr double kLoud = 0.5;
    constexpr double kQuiet = 0.01;
    std::vector<double> slopes;  // per sample, as a share of the gap, fall then rise
    for (const int frames : {2205, 1024, 256}) {
        for (const bool rising : {false, true}) {
            SCOPED_TRACE(::testing::Message() << frames << (rising ? " frames rising" : " frames falling"));
            Harness harness;
            for (int b = 0; b < 120; ++b) harness.run(1024, rising ? kLoud : kQuiet);
            const double before = harness.gainNow();
            const std::vector<double> gains = harness.run(frames, rising ? kQuiet : kLoud);
            const double gap = harness.target() - before;
            EXPECT_GT(std::fabs(gap), 0.3);
            const double share = (harness.gainNow() - before) / gap;
            // At least 25 ms (1102.5 frames) to close the gap.
            const double expected = frames / std::max(1102.5, static_cast<double>(frames)) / (rising ? 16.0 : 1.0);
            EXPECT_NEAR(share, expected, expected * 1e-3);
            const double slope = (gains.back() - gains.front()) / (frames - 1) / gap;
            EXPECT_NEAR(slope * frames, expected, expected * 1e-3);
            slopes.push_back(slope);
        }
    }
    for (size_t i = 0; i < slopes.size(); i += 2) EXPECT_NEAR(slopes[i] / slopes[i + 1], 16.0, 0.02);
}

TEST(ACAutoGain, NoiseAtMinus40DbfsSettlesWhereTheLawSays) {
    struct Case {
        float ratio;
        float gain;
        float maxGain;
    };
    // Max gains high enough not to clip the targets (about 5 and 14).
    for (const Case& c : {Case{1.0f, 1.0f, 8.0f}, Case{5.0f, 1.0f, 16.0f}, Case{1.0f, 0.5f, 4.0f}}) {
        SCOPED_TRACE(::testing::Message() << "ratio " << c.ratio << ", gain " << c.gain);
        Harness harness(c.ratio, c.gain, c.maxGain);
        double targets = 0.0;
        for (int b = 0; b < 400; ++b) {
            harness.run(1024, 0.01);
            if (b >= 300) targets += harness.target();
        }
        const double settled = targets / 100.0;
        EXPECT_LT(settled, c.maxGain);
        EXPECT_GT(std::fabs(20.0 * std::log10(settled)), 3.0);
        EXPECT_NEAR(20.0 * std::log10(harness.gainNow()), 20.0 * std::log10(settled), 0.5);
    }
}

TEST(ACAutoGain, OnlyADifferentRateResets) {
    struct Case {
        const char* name;
        void (*change)(ACAutoGain&);
        bool resets;
    };
    const Case cases[] = {
        {"same parameters", [](ACAutoGain& a) { a.setParameters(1.0f, 1.0f, 4.0f); }, false},
        {"new parameters", [](ACAutoGain& a) { a.setParameters(3.0f, 0.7f, 2.0f); }, false},
        {"same rate", [](ACAutoGain& a) { a.setSampleRate(kRate); }, false},
        {"new rate", [](ACAutoGain& a) { a.setSampleRate(48000); }, true},
        {"reset", [](ACAutoGain& a) { a.reset(); }, true},
    };
    for (const Case& c : cases) {
        Harness harness;
        for (int b = 0; b < 50; ++b) harness.run(1024, 0.5);
        const double before = harness.gainNow();
        ASSERT_LT(before, 0.95) << c.name;
        c.change(harness.agc());
        EXPECT_EQ(harness.gainNow(), c.resets ? 1.0 : before) << c.name;
    }
    // After a reset the fade-in starts over: the first block moves 1/100.
    Harness harness;
    for (int b = 0; b < 50; ++b) harness.run(1024, 0.5);
    harness.agc().reset();
    harness.restart();
    harness.run(2205, 0.5);
    EXPECT_NEAR(harness.gainNow(), harness.target(), accumulated(2205, 1.0));
}

}  // namespace
}  // namespace PlimoPlayer
