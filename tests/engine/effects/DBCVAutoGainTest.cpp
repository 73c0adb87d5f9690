// The Q24 automatic gain against its float twin, ACAutoGain, which follows
// the same law in single precision.
#include "engine/effects/dsp/ACAutoGain.h"
#include "engine/effects/dsp/DBCVAutoGain.h"
#include "engine/effects/dsp/Q24.h"

#include "support/MusicSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 1024;
constexpr int kLimiterDelay = 255;
constexpr double kRestingGain = 0.0999 / 0.1001;

TEST(DBCVAutoGain, FollowsTheFloatTwinThroughLoudAndQuietPassages) {
    // Music under a loud 2 kHz tone, whose gains fall, then the music
    // alone and quiet, where they rise again 16 times slower up to the max
    // gain; never past full scale, so the limiters only delay and scale.
    const std::vector<short> music = test::musicLikeStereo(kRate, 5);
    std::vector<float> input(music.size());
    for (size_t i = 0; i < input.size(); ++i) {
        const size_t frame = i / 2;
        const double tone = 0.5 * std::sin(2.0 * std::numbers::pi * 2000.0 * frame / kRate);
        const double share = music[i] / 32768.0;
        input[i] = static_cast<float>(frame < 2 * kRate ? tone + share : 0.2 * share);
    }
    const int frames = static_cast<int>(input.size() / 2) / kBlock * kBlock;

    for (const float ratio : {3.0f, 1.0f}) {
        ACAutoGain twin;
        twin.setParameters(ratio, 1.0f, 2.0f);
        DBCVAutoGain gain;
        gain.setRatio(ratio);
        gain.setMaxGain(2.0f);
        std::vector<float> expected(input);
        std::vector<int32_t> q24(input.size());
        std::transform(input.begin(), input.end(), q24.begin(), q24::fromFloat);
        for (int at = 0; at < frames; at += kBlock) {
            twin.process(expected.data() + at * 2, kBlock);
            gain.process(q24.data() + at * 2, kBlock);
        }
        double lowest = 1.0;
        double highest = 0.0;
        for (int f = 1000; f < frames; ++f) {
            for (int c = 0; c < 2; ++c) {
                const double got = q24::toFloat(q24[f * 2 + c]);
                const double want = expected[(f - kLimiterDelay) * 2 + c] * kRestingGain;
                ASSERT_NEAR(got, want, 1e-4) << "ratio " << ratio << ", frame " << f << ", channel " << c;
                const double in = input[(f - kLimiterDelay) * 2 + c];
                if (std::fabs(in) < 0.01) continue;
                lowest = std::min(lowest, got / in);
                highest = std::max(highest, got / in);
            }
        }
        // The loud part was turned down and the quiet one up.
        EXPECT_LT(lowest, 0.8) << "ratio " << ratio;
        EXPECT_GT(highest, 1.2) << "ratio " << ratio;
    }
}

TEST(DBCVAutoGain, OneChannelActsAsEitherOfTwoEqualOnesAndThreePassUntouched) {
    const std::vector<short> music = test::musicLikeStereo(kRate, 1);
    std::vector<int32_t> stereo(size_t(kBlock) * 20 * 2);
    std::vector<int32_t> mono(stereo.size() / 2);
    for (size_t f = 0; f < mono.size(); ++f) mono[f] = stereo[2 * f] = stereo[2 * f + 1] = music[2 * f] * 512 * 3;
    DBCVAutoGain two;
    DBCVAutoGain one;
    one.setChannels(1);
    for (int block = 0; block < 20; ++block) {
        two.process(stereo.data() + block * kBlock * 2, kBlock);
        one.process(mono.data() + block * kBlock, kBlock);
    }
    for (size_t f = 0; f < mono.size(); ++f) ASSERT_EQ(mono[f], stereo[2 * f]) << f;
    EXPECT_NE(mono, std::vector<int32_t>(mono.size(), 0));

    DBCVAutoGain three;
    three.setChannels(3);
    std::vector<int32_t> wide(size_t(kBlock) * 3, 1 << 23);
    const std::vector<int32_t> before = wide;
    three.process(wide.data(), kBlock);
    EXPECT_EQ(wide, before);
}

}  // namespace
}  // namespace PlimoPlayer
