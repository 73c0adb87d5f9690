/*
 * Checks FirDecimator, which filters and thins a block in place and returns the number of samples
 * kept, or -1 when it refuses the call. The expected output comes from decimatedAtOnce, which
 * borrows only the taps, order and factor of a decimator and never calls process. decimatedInCalls
 * feeds the same signal through process in pieces, so equality shows that history and decimation
 * phase survive between calls.
 */
#include "engine/effects/dsp/FirDecimator.h"

#include "Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace PlimoPlayer {
namespace {

// The decimator's output written the plain way: the whole signal at once,
// each tap product shifted separately, the sum saturated, every factor-th
// filtered sample from the factor-th on.
std::vector<int16_t> decimatedAtOnce(const std::vector<int16_t>& x, const FirDecimator& shape, int* saturated) {
    const auto& taps = shape.coefficients();
    const int order = shape.order();
    std::vector<int16_t> out;
    // With factor 4 the kept positions are 3, 7, 11 and so on, so 64 inputs give 16 outputs.
    for (int j = shape.factor() - 1; j < static_cast<int>(x.size()); j += shape.factor()) {
        int64_t sum = 0;
        for (int m = 0; m <= order; ++m) {
            const int at = j - order + m;
            // Positions before the signal count as zero. Shifting each product matters: two
            // products of 8191 give 0 + 0, while their sum shifted once would give 1.
            sum += (taps[m] * (at < 0 ? 0 : x[at])) >> 13;
        }
        if (sum > INT16_MAX || sum < INT16_MIN) ++*saturated;
        out.push_back(static_cast<int16_t>(std::clamp<int64_t>(sum, INT16_MIN, INT16_MAX)));
    }
    return out;
}

std::vector<int16_t> decimatedInCalls(FirDecimator& decimator, const std::vector<int16_t>& x,
                                      const std::vector<int>& calls) {
    std::vector<int16_t> out;
    std::size_t offset = 0;
    // The list of sizes repeats until the input is used up. A 0 entry makes an empty call without
    // advancing, so a list of zeros alone would never end.
    for (std::size_t c = 0; offset < x.size(); ++c) {
        const int n = std::min<int>(calls[c % calls.size()], static_cast<int>(x.size() - offset));
        std::vector<int16_t> block(x.begin() + offset, x.begin() + offset + n);
        const int produced = decimator.process(block.data(), n);
        EXPECT_GE(produced, 0);
        // A refused call returns -1; the max keeps that from forming a reversed iterator range.
        out.insert(out.end(), block.begin(), block.begin() + std::max(produced, 0));
        offset += n;
    }
    return out;
}

TEST(FirDecimator, TapsAreTheQ13ValuesOfTheDesign) {
    struct Case {
        int factor;
        int wantFactor;
        int order;
        std::vector<int32_t> taps;
    };
    // Factors 3 and 1 end up with the factor 2 filter. The taps sum to 7864 and 7644 of 8192, a
    // gain at DC of about 0.96 and 0.93.
    const std::vector<Case> cases = {
        {4, 4, 12, {-364, -389, -92, 521, 1279, 1904, 2146, 1904, 1279, 521, -92, -389, -364}},
        {2, 2, 6, {-798, -23, 2583, 4120, 2583, -23, -798}},
        {3, 2, 6, {-798, -23, 2583, 4120, 2583, -23, -798}},
        {1, 2, 6, {-798, -23, 2583, 4120, 2583, -23, -798}},
    };
    for (const Case& c : cases) {
        const FirDecimator decimator(c.factor, 64);
        EXPECT_EQ(decimator.factor(), c.wantFactor) << "factor " << c.factor;
        EXPECT_EQ(decimator.order(), c.order) << "factor " << c.factor;
        const std::vector<int32_t> taps(decimator.coefficients().begin(),
                                        decimator.coefficients().begin() + decimator.order() + 1);
        EXPECT_EQ(taps, c.taps) << "factor " << c.factor;
    }
}

TEST(FirDecimator, AnySplitOfCallsGivesTheOneCallOutput) {
    const test::Pcm x = test::noise(1, 2048, 20000, 5);
    // Sizes such as 1023 are no multiple of either factor, so a call can end between two kept
    // samples.
    const std::vector<std::vector<int>> splits = {{2048}, {1023, 1025}, {1, 2, 3, 5, 7, 11, 13}, {0, 4, 6, 12}};
    for (const int factor : {4, 2}) {
        int saturated = 0;
        const std::vector<int16_t> want = decimatedAtOnce(x, FirDecimator(factor, 1), &saturated);
        for (const auto& calls : splits) {
            FirDecimator decimator(factor, 2048);
            EXPECT_EQ(decimatedInCalls(decimator, x, calls), want)
                << "factor " << factor << ", first call " << calls[0];
        }
    }
}

TEST(FirDecimator, LoudInputSaturatesInsteadOfWrapping) {
    // Full-scale squares drive the filter's sum past 16 bits at each edge.
    for (const int period : {200, 22}) {
        // At factor 4, a window with its three oldest samples at minus full scale and the other
        // ten at plus sums to 9554 / 8192, about 1.17 times full scale.
        const test::Pcm x = test::square(1, 8192, period, 32767);
        for (const int factor : {4, 2}) {
            int saturated = 0;
            const std::vector<int16_t> want = decimatedAtOnce(x, FirDecimator(factor, 1), &saturated);
            EXPECT_GT(saturated, 0) << "the fixture must reach past 16 bits";
            FirDecimator decimator(factor, 1024);
            EXPECT_EQ(decimatedInCalls(decimator, x, {1024}), want) << "period " << period << ", factor " << factor;
        }
    }
}

TEST(FirDecimator, RefusesCallsItHasNoRoomFor) {
    std::vector<int16_t> x(65, 1000);
    FirDecimator noBuffer(4, 0);
    EXPECT_EQ(noBuffer.process(x.data(), 4), -1);
    FirDecimator decimator(4, 64);
    EXPECT_EQ(decimator.process(x.data(), 65), -1);
    EXPECT_EQ(decimator.process(x.data(), -1), -1);
    EXPECT_EQ(decimator.process(nullptr, 4), -1);
    EXPECT_EQ(x, std::vector<int16_t>(65, 1000)) << "a refused call changes nothing";
    // Still works after the refusals: 64 samples exactly fill the room asked for, and 64 / 4 are
    // kept.
    EXPECT_EQ(decimator.process(x.data(), 64), 16);
}

}  // namespace
}  // namespace PlimoPlayer
