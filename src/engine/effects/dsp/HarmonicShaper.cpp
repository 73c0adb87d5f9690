#include "engine/effects/dsp/HarmonicShaper.h"

#include <algorithm>
#include <cmath>

namespace PlimoPlayer {

namespace {

constexpr int kTerms = HarmonicShaper::kHarmonics + 1;

/// Power-series coefficients of sum c_k T_k(x) - c0/2, by the recurrence
/// T_(k+1) = 2x T_k - T_(k-1) run from the highest term down.
std::array<float, kTerms> chebyshevToPower(const std::array<float, kTerms>& c) {
    std::array<float, kTerms> d{};
    std::array<float, kTerms> dd{};
    d[0] = c[kTerms - 1];
    for (int j = kTerms - 2; j >= 1; --j) {
        for (int k = kTerms - j; k >= 1; --k) {
            const float held = d[k];
            d[k] = 2.0f * d[k - 1] - dd[k];
            dd[k] = held;
        }
        const float held = d[0];
        d[0] = c[j] - dd[0];
        dd[0] = held;
    }
    for (int j = kTerms - 1; j >= 1; --j) d[j] = d[j - 1] - dd[j];
    d[0] = c[0] / 2.0f - dd[0];
    return d;
}

}  // namespace

HarmonicShaper::HarmonicShaper() { polynomial_[1] = 1.0f; }

void HarmonicShaper::setHarmonics(const std::array<float, kHarmonics>& levels) {
    float largest = 0.0f;
    float sum = 0.0f;
    for (const float level : levels) {
        largest = std::max(largest, std::fabs(level));
        sum += std::fabs(level);
    }
    // The cap only keeps an absurd level from an undefined conversion.
    warmupLength_ = static_cast<int>(std::min(10000.0f * largest, 2.0e9f));

    const float scale = sum < 1.0f ? 1.0f : 1.0f / sum;
    std::array<float, kTerms> series{};
    for (int k = 1; k < kTerms; ++k) series[k] = levels[k - 1] * scale;
    polynomial_ = chebyshevToPower(series);
    clear();
}

void HarmonicShaper::clear() {
    previousShaped_ = 0.0f;
    previousOutput_ = 0.0f;
    warmupCount_ = 0;
}

}  // namespace PlimoPlayer
