#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace PlimoPlayer::q24 {

/// Signed Q24 in 32 bits: 1.0 is 2^24.
constexpr int kBits = 24;
constexpr int32_t kOne = int32_t{1} << kBits;
constexpr int64_t kHalf = int64_t{1} << (kBits - 1);

/// A 64-bit product or sum of products brought back to Q24, rounded.
inline int32_t round(int64_t product) { return static_cast<int32_t>((product + kHalf) >> kBits); }

inline int32_t multiply(int32_t a, int32_t b) { return round(int64_t{a} * b); }

/// truncate(value x 2^24 + 0.5), held within int32.
inline int32_t fromDouble(double value) {
    const double scaled = value * kOne + 0.5;
    constexpr auto highest = static_cast<double>(std::numeric_limits<int32_t>::max());
    constexpr auto lowest = static_cast<double>(std::numeric_limits<int32_t>::min());
    if (!(scaled > lowest)) return std::numeric_limits<int32_t>::min();
    if (scaled >= highest) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(scaled);
}

inline int32_t fromPcm16(int16_t sample) { return int32_t{sample} * 512; }

/// Rounded to 16 bits; full scale and beyond clamp rather than wrap.
inline int16_t toPcm16(int32_t value) {
    const int64_t clamped = std::clamp<int64_t>(int64_t{value} + 256, -kOne, kOne - 1);
    return static_cast<int16_t>(clamped >> 9);
}

/// Float samples beyond 4.0 (12 dB over full scale) are held there, which
/// keeps every sum on the way through the bass engine inside 32 bits.
inline int32_t fromFloat(float sample) {
    constexpr float kLimit = 4.0f;
    return fromDouble(std::clamp(sample, -kLimit, kLimit));
}

inline float toFloat(int32_t value) { return static_cast<float>(value) / static_cast<float>(kOne); }

}  // namespace PlimoPlayer::q24
