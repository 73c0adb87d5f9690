#include "Signal.h"

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/CVolumeBoost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace PlimoPlayer {
namespace {

using test::ParamRecord;
using test::Pcm;

// At 48 kHz stereo a 25 ms segment is 2400 samples and a 100 ms block holds
// four of them. A 400 Hz sine fits ten whole periods into a segment, so
// every segment of it measures the same: amplitude 1415 gives RMS 1000 and
// peak 1415, so energy 80 (target 10000) wants a gain of 10.
constexpr int kRate = 48000;
constexpr int kSegment = 2400;
constexpr int kSegmentsPerBlock = 4;

Pcm quietSegment() { return test::sine(kRate, 2, kSegment / 2, 400.0, 1415.0); }
Pcm loudSegment() { return test::sine(kRate, 2, kSegment / 2, 400.0, 20000.0); }
Pcm silentSegment() { return Pcm(kSegment, 0); }

Pcm join(const std::vector<Pcm>& segments) {
    Pcm pcm;
    for (const Pcm& segment : segments) pcm.insert(pcm.end(), segment.begin(), segment.end());
    return pcm;
}

// The gain each segment got: least squares of output against input.
std::vector<double> segmentGains(const Pcm& input, const Pcm& output) {
    std::vector<double> gains;
    for (size_t begin = 0; begin < input.size(); begin += kSegment) {
        double cross = 0.0, power = 0.0;
        for (size_t i = begin; i < std::min(input.size(), begin + kSegment); ++i) {
            cross += static_cast<double>(input[i]) * output[i];
            power += static_cast<double>(input[i]) * input[i];
        }
        gains.push_back(power == 0.0 ? 1.0 : cross / power);
    }
    return gains;
}

class VolumeBoostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(effect_, nullptr);
        ASSERT_EQ(effect_->open(kRate, 2), 0);
        setEnergy(80);
    }

    void setEnergy(int32_t energy) {
        const ParamRecord record({0}, {energy});
        EXPECT_EQ(effect_->setParameter(record.get()), 0);
    }

    /// Runs one block and returns the gains its segments got.
    std::vector<double> run(const std::vector<Pcm>& segments) {
        const Pcm input = join(segments);
        Pcm output = input;
        test::runInPlace(*effect_, output);
        last_ = output;
        return segmentGains(input, output);
    }

    /// The gain after `count` quiet segments that follow a gain of 1.
    static double risen(int count) { return 10.0 - 9.0 * std::pow(19.0 / 20.0, count); }

    std::unique_ptr<AudioEffect> effect_ = AudioEffect::create(EffectType::VolumeBoost);
    Pcm last_;
};

TEST_F(VolumeBoostTest, FirstSegmentAfterOpenGetsItsWholeGain) {
    // A square wave has RMS = peak = 1000: gain 10 exactly.
    Pcm pcm = test::square(2, kSegment / 2, 100, 1000);
    test::runInPlace(*effect_, pcm);
    for (const int16_t sample : pcm) ASSERT_EQ(std::abs(sample), 10000);
}

TEST_F(VolumeBoostTest, GainRisesATwentiethOfTheGapPerSegmentAcrossBlocks) {
    const std::vector<double> first = run({loudSegment(), quietSegment(), quietSegment(), quietSegment()});
    EXPECT_DOUBLE_EQ(first[0], 1.0);
    int quiet = 0;
    for (int s = 1; s < kSegmentsPerBlock; ++s) EXPECT_NEAR(first[s], risen(++quiet), 2e-3) << "segment " << s;

    for (int block = 0; block < 10; ++block) {
        const std::vector<double> gains = run({quietSegment(), quietSegment(), quietSegment(), quietSegment()});
        for (const double gain : gains) EXPECT_NEAR(gain, risen(++quiet), 2e-3) << "quiet segment " << quiet;
    }
    EXPECT_GT(risen(quiet), 8.5);
}

TEST_F(VolumeBoostTest, LoudOrSilentSegmentDropsTheGainToOneAtOnce) {
    for (const Pcm& drop : {loudSegment(), silentSegment()}) {
        for (int block = 0; block < 10; ++block) run({quietSegment(), quietSegment(), quietSegment(), quietSegment()});
        const std::vector<double> gains = run({quietSegment(), quietSegment(), drop, quietSegment()});
        EXPECT_DOUBLE_EQ(gains[2], 1.0);
        // The segment ahead of the drop already falls back from its rise.
        EXPECT_LT(gains[1], gains[0]);
        EXPECT_NEAR(gains[3], risen(1), 2e-3);
        if (drop == loudSegment()) {
            const Pcm loud = loudSegment();
            EXPECT_TRUE(std::equal(loud.begin(), loud.end(), last_.begin() + 2 * kSegment));
        }
    }
}

TEST_F(VolumeBoostTest, OpenStartsTheGainAfresh) {
    run({quietSegment(), loudSegment(), quietSegment(), quietSegment()});
    ASSERT_EQ(effect_->open(kRate, 2), 0);
    const std::vector<double> gains = run({quietSegment(), quietSegment(), quietSegment(), quietSegment()});
    EXPECT_NEAR(gains[0], 10.0, 2e-3);
}

TEST_F(VolumeBoostTest, FullScaleNegativePeakDoesNotLiftTheRiseLimit) {
    // One -32768 sample in a quiet segment caps its gain just below 1;
    // the next quiet segment must still rise by a twentieth only.
    run({loudSegment(), loudSegment(), loudSegment(), loudSegment()});
    Pcm spiked = quietSegment();
    spiked[17] = -32768;
    const std::vector<double> gains = run({spiked, quietSegment(), quietSegment(), quietSegment()});
    EXPECT_LT(gains[0], 1.0);
    EXPECT_EQ(last_[17], -32767);
    EXPECT_NEAR(gains[1], 1.0 + 9.0 / 20.0, 2e-3);
}

TEST_F(VolumeBoostTest, GainStopsShortOfClipping) {
    // Energy 90 wants 31.6 on RMS 1000, the cap 30; the peak allows 23.157.
    setEnergy(90);
    ASSERT_EQ(effect_->open(kRate, 2), 0);
    const std::vector<double> gains = run({quietSegment(), quietSegment(), quietSegment(), quietSegment()});
    EXPECT_NEAR(gains[0], 32767.0 / 1415.0, 2e-3);
    int16_t peak = 0;
    for (const int16_t sample : last_) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(sample)));
    EXPECT_GE(peak, 32700);
    EXPECT_LE(peak, 32767);
}

TEST_F(VolumeBoostTest, NoEnergyPassesBlocksUnchanged) {
    for (const int32_t energy : {0, -3}) {
        setEnergy(energy);
        const Pcm input = join({quietSegment(), silentSegment(), quietSegment()});
        Pcm pcm = input;
        test::runInPlace(*effect_, pcm);
        EXPECT_EQ(pcm, input) << energy;
    }
}

TEST_F(VolumeBoostTest, AShortLastSegmentIsScaledToo) {
    Pcm pcm = test::square(2, kSegment / 2 + 50, 100, 1000);
    test::runInPlace(*effect_, pcm);
    for (size_t i = kSegment; i < pcm.size(); ++i) ASSERT_EQ(std::abs(pcm[i]), 10000) << i;
}

TEST(CVolumeBoost, TargetIsTheWholePartOfTheEnergyAsAmplitude) {
    struct Case {
        float energy;
        float target;
    };
    const Case cases[] = {{80.0f, 10000.0f}, {20.0f, 10.0f},    {1.0f, 1.0f},       {0.0f, 0.0f},
                          {-5.0f, 0.0f},     {90.3f, 32734.0f}, {100.0f, 32767.0f}, {1000.0f, 32767.0f}};
    for (const Case& c : cases) {
        CVolumeBoost boost;
        boost.setEnergy(c.energy);
        EXPECT_EQ(boost.target(), c.target) << c.energy;
    }
}

}  // namespace
}  // namespace PlimoPlayer
