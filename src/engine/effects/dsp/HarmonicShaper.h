#pragma once

#include <array>

namespace PlimoPlayer {

/// Adds harmonics by polynomial waveshaping: harmonic levels 1 to 10 become
/// a Chebyshev series, normalised so the levels sum to at most 1, and that
/// series a power polynomial of degree 10 whose DC offset a first-order
/// blocker removes. After each (re)start it passes the input unchanged
/// while the blocker settles, for 10000 samples times the largest level.
/// Thread contract: none; its owner serialises the calls.
class HarmonicShaper {
public:
    static constexpr int kHarmonics = 10;

    HarmonicShaper();

    void setHarmonics(const std::array<float, kHarmonics>& levels);
    /// Restarts the blocker and the warm-up; the polynomial stays.
    void clear();

    float process(float x) {
        float shaped = polynomial_[kHarmonics];
        for (int k = kHarmonics - 1; k >= 0; --k) shaped = shaped * x + polynomial_[k];
        float y = 0.999f * previousOutput_ + shaped - previousShaped_;
        y = (y + 1e-18f) - 1e-18f;
        previousOutput_ = y;
        previousShaped_ = shaped;
        if (warmupCount_ < warmupLength_) {
            ++warmupCount_;
            return x;
        }
        return y;
    }

    /// p0..p10 of the shaping polynomial.
    const std::array<float, kHarmonics + 1>& polynomial() const { return polynomial_; }
    int warmupLength() const { return warmupLength_; }

private:
    std::array<float, kHarmonics + 1> polynomial_{};
    float previousShaped_ = 0.0f;
    float previousOutput_ = 0.0f;
    int warmupLength_ = 0;
    int warmupCount_ = 0;
};

}  // namespace PlimoPlayer
