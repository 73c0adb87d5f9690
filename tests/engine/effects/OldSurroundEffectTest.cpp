/*
 * Checks an in-place stereo widener that adds a percentage of the left-right difference to each
 * channel. The tests open an effect, set its level with a record of keys and values, run a block
 * of interleaved 16-bit samples and compare exact results. Several of them pin down when samples
 * must pass untouched: before a level is set, on other channel counts and in an incomplete last
 * frame.
 */
#include "Signal.h"

#include "engine/effects/AudioEffect.h"

#include <gtest/gtest.h>

namespace PlimoPlayer {
namespace {

using test::ParamRecord;
using test::Pcm;

std::unique_ptr<AudioEffect> openSurround(int channels) {
    auto effect = AudioEffect::create(EffectType::OldSurround);
    // The ASSERT macros of gtest work only in functions returning void, so a failed open is
    // reported here and the effect is returned all the same.
    EXPECT_EQ(effect->open(44100, channels), 0);
    return effect;
}

TEST(OldSurroundEffect, WidensEachChannelByItsShareOfTheDifference) {
    struct Case {
        int level;
        int16_t left, right;
        int16_t wantLeft, wantRight;
    };
    // Level 33 on 100 and 0 gives 100 + 33 = 133 and 0 - 33 = -33. On 1 and 0 the share of 33 /
    // 100 becomes 0 on both sides, where rounding down would turn the right sample into -1.
    const Case cases[] = {
        {100, 1000, 0, 2000, -1000},      {50, 30000, -30000, 32767, -32768},  // saturates instead of wrapping
        {150, 1000, 0, 2000, -1000},                                           // level stored as 100
        {-5, 1000, 0, 1000, 0},                                                // level stored as 0: no widening
        {100, 1234, 1234, 1234, 1234},                                         // identical channels
        {37, -1234, -1234, -1234, -1234}, {33, 1, 0, 1, 0},                    // division truncates toward zero
        {33, 100, 0, 133, -33},           {20, -32768, 32767, -32768, 32767},
    };
    for (const Case& c : cases) {
        auto effect = openSurround(2);
        const ParamRecord record({0}, {c.level});
        EXPECT_EQ(effect->setParameter(record.get()), 0);
        Pcm block{c.left, c.right, c.right, c.left};
        test::runInPlace(*effect, block);
        EXPECT_EQ(block, (Pcm{c.wantLeft, c.wantRight, c.wantRight, c.wantLeft})) << "level " << c.level;
    }
}

TEST(OldSurroundEffect, IsOffUntilAKeyZeroArrivesAndReadsOneValuePerKeyZero) {
    auto effect = openSurround(2);
    Pcm block{1000, 0};
    test::runInPlace(*effect, block);
    EXPECT_EQ(block, (Pcm{1000, 0}));

    // A key 0 without a value changes nothing.
    const ParamRecord keyOnly({0}, {});
    EXPECT_EQ(effect->setParameter(keyOnly.get()), 0);
    test::runInPlace(*effect, block);
    EXPECT_EQ(block, (Pcm{1000, 0}));

    // Key 5 takes no value; the two keys 0 take 30 and then 100.
    const ParamRecord record({5, 0, 0}, {30, 100});
    EXPECT_EQ(effect->setParameter(record.get()), 0);
    test::runInPlace(*effect, block);
    // The last value wins: a level of 30 would have given 1300 and -300.
    EXPECT_EQ(block, (Pcm{2000, -1000}));

    const effect_param_t noData{4, 4, nullptr};
    EXPECT_EQ(effect->setParameter(&noData), -1);
}

TEST(OldSurroundEffect, LeavesLayoutsOtherThanStereoAlone) {
    for (const int channels : {1, 3}) {
        auto effect = openSurround(channels);
        const ParamRecord record({0}, {100});
        EXPECT_EQ(effect->setParameter(record.get()), 0);
        // Read as stereo pairs, the first two samples would become 2000 and -1000.
        Pcm block{1000, 0, -500, 700, 0, 0};
        test::runInPlace(*effect, block);
        EXPECT_EQ(block, (Pcm{1000, 0, -500, 700, 0, 0})) << channels;
    }
}

TEST(OldSurroundEffect, LeavesATrailingHalfFrameAlone) {
    auto effect = openSurround(2);
    const ParamRecord record({0}, {100});
    ASSERT_EQ(effect->setParameter(record.get()), 0);
    Pcm block{1000, 0, 1000};
    test::runInPlace(*effect, block);
    EXPECT_EQ(block, (Pcm{2000, -1000, 1000}));
}

}  // namespace
}  // namespace PlimoPlayer
