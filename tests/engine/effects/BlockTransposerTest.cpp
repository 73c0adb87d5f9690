/*
 * These tests check BlockTransposer by the length of the blocks it puts out: a block of n samples
 * played at ratio r comes out about n / r long. Ratios are handed over as a segment and used up
 * one per block, and blocks at ratio one come out at exactly the input length unless accumulated
 * drift is being corrected. The fixture gives each test its own transposer and plays the same tone
 * again for each block.
 */
#include "engine/effects/dsp/BlockTransposer.h"

#include "Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kTransposerBlock = 1024;

class BlockTransposerTest : public ::testing::Test {
protected:
    // Plays the next block and answers its length.
    int play() { return transposer.processBlock(tone.data(), out.data()); }

    BlockTransposer transposer{44100, 4, kTransposerBlock};
    test::Pcm tone = test::sine(44100, 1, kTransposerBlock, 230.0, 12000.0);
    // Ratios below one make a block longer than its input, so the buffer takes its size from the
    // transposer's own bound.
    std::vector<int16_t> out = std::vector<int16_t>(BlockTransposer::maxOutput(kTransposerBlock));
};

TEST_F(BlockTransposerTest, PlaysTheRatiosInOrderAndTheLastOfASegmentAtOne) {
    // A semitone up shortens the block from 1024 to about 966 samples, and the lower ratio
    // lengthens it to about 1047.
    const float up = std::pow(2.0f, 1.0f / 12.0f);
    const float down = 110.0f / 112.5f;
    const std::vector<float> ratios = {up, down, up, up};
    transposer.setRatios(ratios.data(), static_cast<int>(ratios.size()));
    EXPECT_NEAR(play(), kTransposerBlock / up, 1.0);
    EXPECT_NEAR(play(), kTransposerBlock / down, 1.0);
    EXPECT_NEAR(play(), kTransposerBlock / up, 1.0);
    EXPECT_EQ(play(), kTransposerBlock);  // the segment's last ratio
    EXPECT_EQ(play(), kTransposerBlock);  // beyond the segment
}

TEST_F(BlockTransposerTest, UnitRatiosPullADriftOfMoreThanAQuarterBlockBack) {
    struct Case {
        float ratio;
        double correctedLength;
    };
    // Output too long is squeezed by 2^0.025, too short stretched by 2^-0.025.
    for (const Case c :
         {Case{0.9f, kTransposerBlock / std::pow(2.0, 0.025)}, Case{1.1f, kTransposerBlock / std::pow(2.0, -0.025)}}) {
        std::vector<float> ratios(20, 1.0f);
        // At 0.9 a block is about 114 samples too long, so two add up to 228 and three to 341,
        // against a limit of 256.
        ratios[0] = ratios[1] = ratios[2] = c.ratio;
        transposer.reset();
        transposer.setRatios(ratios.data(), static_cast<int>(ratios.size()));
        for (int i = 0; i < 3; ++i) play();
        // Two blocks off by about 100 samples each are within a quarter
        // block; the third tips the drift over and unit ratios correct it.
        EXPECT_LE(std::abs(transposer.drift()), kTransposerBlock / 4) << c.ratio;
        int corrected = 0;
        int length = play();
        // Counts the blocks of corrected length. The cap ends the loop if the correction never
        // stops.
        while (std::abs(length - c.correctedLength) <= 1.0 && corrected < 20) {
            ++corrected;
            length = play();
        }
        EXPECT_GT(corrected, 0) << c.ratio;
        EXPECT_EQ(length, kTransposerBlock) << c.ratio;
        EXPECT_LE(std::abs(transposer.drift()), kTransposerBlock / 4) << c.ratio;
    }
}

TEST_F(BlockTransposerTest, RatiosGrowPastTheirFirstCapacity) {
    std::vector<float> ratios(1500, 1.0f);
    // Only this late ratio differs, so a block of 1280 samples at its turn shows that it survived
    // the growth.
    ratios[1400] = 0.8f;
    transposer.setRatios(ratios.data(), static_cast<int>(ratios.size()));
    for (int i = 0; i < 1400; ++i) ASSERT_EQ(play(), kTransposerBlock) << i;
    EXPECT_NEAR(play(), kTransposerBlock / 0.8, 1.0);
}

TEST_F(BlockTransposerTest, AllOneStartsAtTheGivenBlock) {
    std::vector<float> ratios(80, 0.8f);
    transposer.setRatios(ratios.data(), 80);
    // Without this call block 78 would still play at 0.8 and come out 1280 samples long.
    transposer.setAllOne(80, 78);
    EXPECT_EQ(transposer.index(), 78);
    EXPECT_EQ(play(), kTransposerBlock);
    EXPECT_EQ(play(), kTransposerBlock);  // the last of the segment
    EXPECT_EQ(transposer.size(), 80);
}

}  // namespace
}  // namespace PlimoPlayer
