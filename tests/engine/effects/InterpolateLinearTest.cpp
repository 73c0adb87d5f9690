/*
 * Checks a linear resampler on 16-bit sine signals, looking at how many samples come out, how
 * close they are to the input and how blocks join. The ratio is input samples per output sample,
 * so a ratio above 1 shortens the signal. A resampler carries its position from one call to the
 * next, which is why the block helper uses one object for the whole signal, while the tests of
 * length and room start from their own.
 */
#include "engine/effects/dsp/InterpolateLinear.h"

#include "Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kInterpolateBlock = 1024;

// Transposes `pcm` in blocks of `block` samples (the whole signal at once
// for 0) and joins the outputs.
test::Pcm transposeInBlocks(const test::Pcm& pcm, double ratio, int block) {
    InterpolateLinear resampler;
    resampler.setRate(ratio);
    const int step = block > 0 ? block : static_cast<int>(pcm.size());
    test::Pcm result;
    // Enough room for ratios down to 0.5; the smallest passed in here is 110 / 112.5, about 0.978.
    // With too little room outputs would be dropped, and the joined blocks could not equal the
    // whole.
    std::vector<int16_t> out(step * 2 + 2);
    for (size_t at = 0; at < pcm.size(); at += step) {
        const int n = std::min<int>(step, static_cast<int>(pcm.size() - at));
        const int count = resampler.transpose(pcm.data() + at, n, out.data(), static_cast<int>(out.size()));
        result.insert(result.end(), out.begin(), out.begin() + count);
    }
    return result;
}

TEST(InterpolateLinear, UnitRatioReproducesTheInputWithinOneStep) {
    const test::Pcm pcm = test::sine(44100, 1, 10 * kInterpolateBlock, 233.0, 20000.0);
    const test::Pcm out = transposeInBlocks(pcm, 1.0, kInterpolateBlock);
    ASSERT_EQ(out.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_LE(std::abs(out[i] - pcm[i]), 1) << i;
}

TEST(InterpolateLinear, OutputLengthFollowsTheRatioBlockByBlock) {
    const test::Pcm pcm = test::sine(44100, 1, kInterpolateBlock, 233.0, 20000.0);
    for (const double ratio : {std::pow(2.0, 1.0 / 12.0), std::pow(2.0, -1.0 / 12.0), std::pow(2.0, 0.025), 0.7}) {
        InterpolateLinear resampler;
        resampler.setRate(ratio);
        std::vector<int16_t> out(2 * kInterpolateBlock);
        const int count = resampler.transpose(pcm.data(), kInterpolateBlock, out.data(), static_cast<int>(out.size()));
        // A ratio of 0.7 gives 1024 / 0.7, about 1463 samples, which still fits the 2048 of room,
        // so the count is not cut short.
        EXPECT_NEAR(count, kInterpolateBlock / ratio, 1.0) << ratio;
    }
}

TEST(InterpolateLinear, BlocksJoinExactlyAsOneLongTransposition) {
    const test::Pcm pcm = test::sine(44100, 1, 100 * kInterpolateBlock, 230.0, 16000.0);
    for (const double ratio : {std::pow(2.0, 1.0 / 12.0), 116.54 / 115.0, 110.0 / 112.5, 1.0}) {
        const test::Pcm whole = transposeInBlocks(pcm, ratio, 0);
        EXPECT_EQ(transposeInBlocks(pcm, ratio, kInterpolateBlock), whole) << ratio;
        // Blocks that do not divide the signal evenly join as well.
        EXPECT_EQ(transposeInBlocks(pcm, ratio, 333), whole) << ratio;
    }
}

TEST(InterpolateLinear, NeverWritesPastItsRoom) {
    const test::Pcm pcm = test::sine(44100, 1, kInterpolateBlock, 230.0, 16000.0);
    InterpolateLinear resampler;
    // This ratio asks for 2048 outputs where 1024 fit, so the call must stop at its room and leave
    // the 8 guard samples at 12345.
    resampler.setRate(0.5);
    std::vector<int16_t> out(kInterpolateBlock + 8, 12345);
    EXPECT_EQ(resampler.transpose(pcm.data(), kInterpolateBlock, out.data(), kInterpolateBlock), kInterpolateBlock);
    for (size_t i = kInterpolateBlock; i < out.size(); ++i) EXPECT_EQ(out[i], 12345) << i;
    // The dropped outputs are not owed to the next block.
    std::vector<int16_t> roomy(4 * kInterpolateBlock);
    EXPECT_NEAR(resampler.transpose(pcm.data(), kInterpolateBlock, roomy.data(), 4 * kInterpolateBlock),
                2 * kInterpolateBlock, 2);
}

}  // namespace
}  // namespace PlimoPlayer
