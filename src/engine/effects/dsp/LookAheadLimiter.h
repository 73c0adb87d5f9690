#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace PlimoPlayer {

/// Number formats of the look-ahead limiter: the sample type, what 1.0 is,
/// the constants, and the product and quotient of that format.
struct FloatLimiterFormat {
    using Sample = float;
    static constexpr Sample kOne = 1.0f;
    static constexpr Sample kThreshold = 0.9999f;
    static constexpr Sample kAttackKeep = 0.8999f;
    static constexpr Sample kAttackTake = 0.0999f;
    static constexpr Sample kReleaseAdd = 0.0001f;
    static constexpr Sample kReleaseKeep = 0.9999f;

    static Sample magnitude(Sample x) { return std::fabs(x); }
    static Sample multiply(Sample a, Sample b) { return a * b; }
    /// a / b, both magnitudes, b > 0.
    static Sample quotient(Sample a, Sample b) { return a / b; }
};

/// Signed fixed point with `Bits` fraction bits in 32 bits; products are
/// rounded, quotients truncated, both through 64 bits.
template <int Bits, int32_t Threshold, int32_t AttackKeep, int32_t AttackTake, int32_t ReleaseAdd, int32_t ReleaseKeep>
struct FixedLimiterFormat {
    using Sample = int32_t;
    static constexpr int kBits = Bits;
    static constexpr Sample kOne = Sample{1} << Bits;
    static constexpr Sample kThreshold = Threshold;
    static constexpr Sample kAttackKeep = AttackKeep;
    static constexpr Sample kAttackTake = AttackTake;
    static constexpr Sample kReleaseAdd = ReleaseAdd;
    static constexpr Sample kReleaseKeep = ReleaseKeep;

    /// Saturates the one value whose magnitude int32 cannot hold.
    static Sample magnitude(Sample x) {
        return x == std::numeric_limits<Sample>::min() ? std::numeric_limits<Sample>::max() : std::abs(x);
    }
    static Sample multiply(Sample a, Sample b) {
        return static_cast<Sample>((int64_t{a} * b + (int64_t{1} << (Bits - 1))) >> Bits);
    }
    static Sample quotient(Sample a, Sample b) { return static_cast<Sample>(int64_t{a} * kOne / b); }
};

using Q24LimiterFormat = FixedLimiterFormat<24, 16777215, 15097817, 1676044, 1678, 16775538>;
using Q23LimiterFormat = FixedLimiterFormat<23, 8388607, 7548908, 838022, 839, 8387769>;

/// A single-channel look-ahead peak limiter. The signal is delayed by 255
/// samples; while a peak above the threshold is inside that window, the
/// gain glides down ahead of it so that no output sample exceeds the
/// threshold, then recovers slowly (about 10000 samples). The window's
/// maximum comes from a max tree over the ring that is kept only while a
/// peak is pending, so a quiet signal costs a few multiply-adds a sample.
/// With no peaks the gain rests at about 0.998 (-0.017 dB).
/// Thread contract: none; its owner serialises the calls.
template <typename Format>
class LookAheadLimiter {
public:
    using NumberFormat = Format;
    using Sample = typename Format::Sample;
    static constexpr int kLength = 256;

    LookAheadLimiter() { Reset(); }

    void Reset() {
        history_.fill(0);
        maxTree_.fill(0);
        position_ = 0;
        limiting_ = false;
        gain_ = Format::kOne;
        target_ = Format::kOne;
    }

    /// Takes the threshold as a fraction of full scale.
    void setThreshold(float threshold) requires std::integral<Sample> {
        threshold_ = static_cast<Sample>(static_cast<double>(threshold) * Format::kOne + 0.5);
    }

    /// Takes one sample and returns the one from 255 calls ago, limited.
    Sample Process(Sample x) {
        Sample peak = Format::magnitude(x);
        if (peak > threshold_) {
            if (!limiting_) maxTree_.fill(0);
            limiting_ = true;
        }
        if (limiting_) {
            peak = windowMax(peak);
            if (peak <= threshold_) limiting_ = false;
        }

        history_[position_] = x;
        position_ = (position_ + 1) % kLength;
        const Sample delayed = history_[position_];

        const Sample aim = limiting_ ? Format::quotient(threshold_, peak) : Format::kOne;
        target_ = Format::multiply(Format::kAttackKeep, target_) + Format::multiply(Format::kAttackTake, aim);
        gain_ = Format::kReleaseAdd + Format::multiply(Format::kReleaseKeep, gain_);
        if (target_ < gain_) gain_ = target_;
        // The smoothed gain may lag a peak that rose steeply in the window.
        if (Format::magnitude(Format::multiply(delayed, gain_)) > threshold_) {
            gain_ = Format::quotient(threshold_, Format::magnitude(delayed));
        }
        return Format::multiply(delayed, gain_);
    }

    static Sample FloatMax(Sample a, Sample b) requires std::floating_point<Sample> { return larger(a, b); }

    Sample threshold() const { return threshold_; }

private:
    static constexpr int kTreeCells = 512;
    static constexpr int kLevels = 8;

    static Sample larger(Sample a, Sample b) { return a > b ? a : b; }

    /// Stores `magnitude` at the current position and returns the largest
    /// magnitude stored in the last 256 calls. Each level holds the pairwise
    /// maxima of the level above, laid out one after the other.
    Sample windowMax(Sample magnitude) {
        int level = 0;
        int cells = kLength;
        int k = position_;
        for (int i = 0; i < kLevels; ++i) {
            maxTree_[level + k] = magnitude;
            magnitude = larger(magnitude, maxTree_[level + (k ^ 1)]);
            k /= 2;
            level += cells;
            cells /= 2;
        }
        return magnitude;
    }

    Sample threshold_ = Format::kThreshold;
    Sample gain_ = Format::kOne;
    Sample target_ = Format::kOne;
    std::array<Sample, kLength> history_{};
    std::array<Sample, kTreeCells> maxTree_{};
    int position_ = 0;
    bool limiting_ = false;
};

/// The float member: the binaural renderer's ear limiters, and the effect
/// engine's output limiters.
using C3DLimiter = LookAheadLimiter<FloatLimiterFormat>;
using PeakLimiter = C3DLimiter;
/// The Q24 member: the loudness leveller's and the bass engine's limiters.
using Q24Limiter = LookAheadLimiter<Q24LimiterFormat>;
using DBCVLimiter = Q24Limiter;
/// The Q23 member, held by the 3D effect.
using Q23Limiter = LookAheadLimiter<Q23LimiterFormat>;

/// 16-bit sample to Q23.
inline int32_t q23FromPcm16(int16_t sample) { return int32_t{sample} * 256; }

/// Q23 to 16-bit, rounded. Full scale rounds up to 32768, which 16 bits
/// cannot hold; it is clamped rather than wrapped to -32768.
inline int16_t pcm16FromQ23(int32_t value) {
    const int64_t rounded = (int64_t{value} + 128) >> 8;
    return static_cast<int16_t>(
        std::clamp<int64_t>(rounded, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

}  // namespace PlimoPlayer
