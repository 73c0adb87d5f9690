/*
 * Tests HarmonicShaper, which turns ten harmonic levels into a polynomial, returns its input
 * unchanged for a warm-up period and then outputs the shaped signal with DC removed. Coefficients
 * are checked against hand-worked values and test::harmonicPolynomial, and the sound itself by
 * measuring the harmonics of a shaped sine. setHarmonics comes before process in each test, and it
 * restarts the warm-up.
 */
#include "engine/effects/dsp/HarmonicShaper.h"

#include "EqResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <vector>

namespace PlimoPlayer {
namespace {

using Levels = std::array<float, HarmonicShaper::kHarmonics>;

std::string levelSetsJson(const std::vector<Levels>& sets) {
    std::ostringstream json;
    json << '[';
    for (size_t i = 0; i < sets.size(); ++i) {
        if (i) json << ',';
        json << test::jsonList(std::vector<double>(sets[i].begin(), sets[i].end()));
    }
    json << ']';
    return json.str();
}

/// Amplitude of the component with `cycles` whole cycles in `window`.
double shaperBinAmplitude(const std::vector<float>& window, int cycles) {
    // Correlates with a single frequency. The factor 2 / size gives the amplitude because a real
    // tone splits evenly between its positive and negative frequency; whole cycles keep other
    // harmonics from leaking in.
    std::complex<double> sum;
    const double step = 2.0 * std::numbers::pi * cycles / static_cast<double>(window.size());
    for (size_t n = 0; n < window.size(); ++n) sum += double(window[n]) * std::polar(1.0, -step * double(n));
    return 2.0 * std::abs(sum) / static_cast<double>(window.size());
}

TEST(HarmonicShaper, PolynomialAndWarmUpFollowTheLevels) {
    struct Case {
        Levels levels;
        std::array<float, 3> low;  // p0..p2
        int warmup;
    };
    // The warm-ups fit 10000 times the largest absolute level, truncated: 0.3 gives 3000 and
    // 0.00005 gives 0. Levels are scaled down only when their absolute sum exceeds 1: {1, 0.5}
    // becomes 2/3 T1 + 1/3 T2, which is -1/3 + 2/3 x + 2/3 x^2.
    const Case cases[] = {
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0}, 10000},
        {{1, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0}, {-1.0f / 3, 2.0f / 3, 2.0f / 3}, 10000},
        {{0.0001f, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0.0001f, 0}, 1},
        {{0.00005f, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0.00005f, 0}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, 0},
        {{0.2f, -0.3f, 0, 0, 0, 0, 0, 0, 0, 0}, {0.3f, 0.2f, -0.6f}, 3000},
    };
    for (const Case& c : cases) {
        HarmonicShaper shaper;
        shaper.setHarmonics(c.levels);
        EXPECT_EQ(shaper.warmupLength(), c.warmup) << c.levels[0];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(shaper.polynomial()[k], c.low[k], 1e-6) << c.levels[0] << " p" << k;
    }
}

TEST(HarmonicShaper, PassesInputDuringWarmUpThenBlocksDc) {
    HarmonicShaper shaper;
    // A lone first level of 1 gives the polynomial x, so what is left after the warm-up is the DC
    // blocker alone.
    shaper.setHarmonics({1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    float previousIn = 0.0f;
    float previousOut = 0.0f;
    for (int n = 0; n < 12000; ++n) {
        const float x = 0.5f + 0.25f * std::sin(0.01f * float(n));
        // The blocker runs during the warm-up too, so its state is settled.
        const float blocked = (0.999f * previousOut + x - previousIn + 1e-18f) - 1e-18f;
        const float y = shaper.process(x);
        if (n < 10000) ASSERT_EQ(y, x) << n;
        else ASSERT_EQ(y, blocked) << n;
        previousIn = x;
        // Takes blocked and not y, because during the warm-up y is the raw input while the
        // blocker's own output goes on separately.
        previousOut = blocked;
    }
}

TEST(HarmonicShaper, ClearAndNewLevelsRestartWarmUpButClearKeepsThePolynomial) {
    HarmonicShaper shaper;
    shaper.setHarmonics({0.001f, 0.001f, 0, 0, 0, 0, 0, 0, 0, 0});  // warm-up of 10
    // Twenty calls run well past the warm-up of 10, so the next output is shaped.
    for (int n = 0; n < 20; ++n) shaper.process(0.5f);
    EXPECT_NE(shaper.process(0.5f), 0.5f);
    const auto polynomial = shaper.polynomial();
    shaper.clear();
    EXPECT_EQ(shaper.polynomial(), polynomial);
    for (int n = 0; n < 10; ++n) EXPECT_EQ(shaper.process(0.5f), 0.5f) << n;
    EXPECT_NE(shaper.process(0.5f), 0.5f);

    shaper.setHarmonics({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // With zero levels there is no warm-up, so the first call already gives 0; leftover blocker
    // history would show here.
    EXPECT_EQ(shaper.process(0.7f), 0.0f);
}

// The absolute sums are 1.5, 1.7, 3 and 0.45, so the first three sets are scaled down and the last
// is used as given.
const std::vector<Levels> kShaperSets = {
    {1, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0.5f, 0, 0.2f, 0, 0, 0, 0},
    {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f},
    {0.2f, -0.1f, 0.05f, 0, 0, 0, 0, 0, 0, 0.1f},
};

TEST(HarmonicShaper, PolynomialMatchesNumpysChebyshevConversion) {
    const auto expected = test::harmonicPolynomial(levelSetsJson(kShaperSets));
    ASSERT_EQ(expected.size(), kShaperSets.size());
    for (size_t i = 0; i < kShaperSets.size(); ++i) {
        HarmonicShaper shaper;
        shaper.setHarmonics(kShaperSets[i]);
        ASSERT_EQ(expected[i].size(), 11u);
        // Coefficients reach 115: 1e-6 of their size is float's precision.
        for (int k = 0; k <= 10; ++k)
            EXPECT_NEAR(shaper.polynomial()[k], expected[i][k], 1e-6 * std::max(1.0, std::fabs(expected[i][k])))
                << i << " p" << k;
    }
}

TEST(HarmonicShaper, UnitSineGainsEachHarmonicAtItsNormalisedLevel) {
    constexpr int kRate = 48000;
    constexpr int kCycles = 100;  // of 1 kHz: 4800 samples
    constexpr int kWindow = kRate / 1000 * kCycles;
    for (size_t i = 0; i < 3; ++i) {
        const Levels& levels = kShaperSets[i];
        HarmonicShaper shaper;
        shaper.setHarmonics(levels);
        float sum = 0.0f;
        for (const float l : levels) sum += std::fabs(l);
        const float scale = sum < 1.0f ? 1.0f : 1.0f / sum;

        std::vector<float> window;
        // Past the warm-up and the blocker's settling, then one window.
        constexpr int kSettle = 30000;
        // The longest warm-up takes 10000 samples. The 20000 left shrink the blocker's transient
        // by 0.999^20000, about 2e-9.
        for (int n = 0; n < kSettle + kWindow; ++n) {
            // One cycle of 1 kHz is 48 samples; the modulo keeps the float argument small and the
            // tone exactly periodic.
            const float y = shaper.process(std::sin(2.0f * std::numbers::pi_v<float> * float(n % 48) / 48.0f));
            if (n >= kSettle) window.push_back(y);
        }
        // T_k of a unit sine is a pure k-th harmonic of amplitude 1, so bin 100 k shows the scaled
        // level directly.
        for (int k = 1; k <= 10; ++k)
            EXPECT_NEAR(shaperBinAmplitude(window, kCycles * k), std::fabs(levels[k - 1] * scale), 1e-3)
                << "set " << i << " harmonic " << k;
    }
}

}  // namespace
}  // namespace PlimoPlayer
