/*
 * Checks the automatic panner, first on its own and then inside the effect that wraps it. The
 * panner reads a precomputed modulation table while counting samples, and moves a base gain up on
 * one channel and down on the other. Its position carries over from one process call to the next,
 * so the tests compare whole and split streams and check that opening with a new format starts the
 * cycle again.
 */
#include "engine/effects/ShiftEffect.h"
#include "engine/effects/dsp/AutoPan.h"

#include "Signal.h"

#include <gtest/gtest.h>

#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kPanRate = 44100;

TEST(AutoPan, TabulatesATenSecondCycle) {
    AutoPan pan(kPanRate);
    EXPECT_EQ(pan.tableLength(), 4410);
    // One extra entry closes the cycle: 4410 steps of 100 frames are 441000 frames, ten seconds at
    // 44100 Hz, or 882000 interleaved samples. Gains are scaled to 16 bits: 0.6 of full scale is
    // 19660 and 0.4 is 13106.
    EXPECT_EQ(pan.table().size(), 4411u);
    EXPECT_EQ(pan.cycleSamples(), 882000);
    EXPECT_EQ(pan.table()[0], 13106);
    EXPECT_EQ(pan.table()[2205], -13106);
    EXPECT_EQ(pan.baseGain(), 19660);
    EXPECT_DOUBLE_EQ(pan.depth(), 0.4);
    EXPECT_EQ(pan.stepFrames(), 100);
    EXPECT_EQ(pan.startIndex(), 0);
    EXPECT_EQ(pan.position(), 0);
    EXPECT_EQ(pan.modulation(), 13106);

    // Phase 2 starts half a cycle on: frames of the table taken as samples.
    pan.configure(100, 8, 2);
    EXPECT_EQ(pan.startIndex(), 4410);
    EXPECT_EQ(pan.position(), 441000);
    EXPECT_EQ(pan.modulation(), 13106);

    // A rate of zero gives an empty cycle, and process must then leave the samples as they are.
    AutoPan slow(0);
    EXPECT_EQ(slow.cycleSamples(), 0);
    int16_t samples[4] = {1000, 1000, 1000, 1000};
    slow.process(samples, 4);
    EXPECT_EQ(samples[3], 1000);
}

/// Gains of a constant full-level stream at frame `frame`.
std::pair<double, double> panGainsAt(const std::vector<int16_t>& out, int frame) {
    return {out[2 * frame] / 32767.0, out[2 * frame + 1] / 32767.0};
}

TEST(AutoPan, SwingsFromLeftToRightAndBack) {
    // Ten frames past a full cycle, so that frame 441000 exists and can be compared with frame 0.
    const int frames = 441000 + 10;
    std::vector<int16_t> samples(size_t(frames) * 2, 32767);
    AutoPan pan(kPanRate);
    pan.process(samples.data(), static_cast<int>(samples.size()));
    struct Point {
        int frame;
        double left;
        double right;
    };
    // Left follows 0.6 + 0.4 cos and right 0.6 - 0.4 cos. A quarter cycle in, at frame 110250,
    // both are 0.6; at half a cycle they are 0.2 and 1.0.
    for (const Point& p : {Point{0, 1.0, 0.2}, Point{110250, 0.6, 0.6}, Point{220500, 0.2, 1.0},
                           Point{330750, 0.6, 0.6}, Point{441000, 1.0, 0.2}}) {
        const auto [left, right] = panGainsAt(samples, p.frame);
        EXPECT_NEAR(left, p.left, 0.002) << p.frame;
        EXPECT_NEAR(right, p.right, 0.002) << p.frame;
    }
    EXPECT_EQ(samples[2 * 441000], samples[0]);
    EXPECT_EQ(samples[2 * 441000 + 1], samples[1]);
}

TEST(AutoPan, BlockEdgesLeaveNoStep) {
    const test::Pcm input = test::noise(2, 900000 / 2, 30000, 4);
    test::Pcm whole = input;
    AutoPan(kPanRate).process(whole.data(), static_cast<int>(whole.size()));
    // Odd counts too: a mono stream need not come in whole pairs.
    for (const int block : {1, 999, 4410, 1001}) {
        for (const int samplesPerFrame : {2, 1}) {
            // With one sample per frame, 999 gives blocks that end between left and right. The
            // panner must then remember which side comes next.
            const int step = block * samplesPerFrame;
            test::Pcm pieces = input;
            AutoPan pan(kPanRate);
            for (size_t at = 0; at < pieces.size(); at += step)
                pan.process(pieces.data() + at, static_cast<int>(std::min<size_t>(step, pieces.size() - at)));
            ASSERT_EQ(pieces, whole) << "blocks of " << step << " samples";
        }
    }
}

TEST(ShiftEffect, PansInPlaceAndTakesAMonoStreamAsPairs) {
    auto effect = AudioEffect::create(EffectType::Shift);
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->name(), "ShiftEffect");
    EXPECT_EQ(effect->effectType(), EffectType::Shift);
    ASSERT_EQ(effect->open(kPanRate, 1), 0);
    const auto* shift = static_cast<ShiftEffect*>(effect.get());
    ASSERT_NE(shift->pan(), nullptr);
    EXPECT_EQ(shift->pan()->tableLength(), 4410);

    test::Pcm mono(4410, 20000);
    char* out = reinterpret_cast<char*>(1);
    int outSize = 0;
    ASSERT_EQ(effect->run(mono.data(), test::byteSize(mono), &out, &outSize), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, test::byteSize(mono));
    // The 4410 mono samples are taken as left and right in turn. The first gain is 19660 + 13106 =
    // 32766, just below full scale, and the second 19660 - 13106 = 6554, about 0.2.
    EXPECT_NEAR(mono[0], 20000 * 0.9999, 2);
    EXPECT_NEAR(mono[1], 20000 * 0.2, 2);
    EXPECT_EQ(effect->setParameter(test::ParamRecord({0}, {5}).get()), 0);

    // A new format restarts the cycle.
    ASSERT_EQ(effect->open(48000, 2), 0);
    EXPECT_EQ(shift->pan()->tableLength(), 4800);
    EXPECT_EQ(shift->pan()->position(), 0);
}

}  // namespace
}  // namespace PlimoPlayer
