#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <limits>

/// Lyric times in milliseconds. An untimed (plain-text) line carries the
/// largest time in place of its begin and duration, and every sum or
/// difference that meets it stays there instead of wrapping, so such a line
/// always lies ahead of any tick.
namespace lyrictime {

inline constexpr std::int64_t kUntimed = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();

inline std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? kUntimed : kEarliest;
}

inline std::int64_t subtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? kUntimed : kEarliest;
}

/// An unsigned time past the signed range (the untimed mark among them)
/// becomes `kUntimed`.
inline std::int64_t fromUnsigned(std::uint64_t time) {
    return time > static_cast<std::uint64_t>(kUntimed) ? kUntimed : static_cast<std::int64_t>(time);
}

/// A time element of a lyric line; anything but a number counts as 0.
inline std::int64_t fromValue(const plat::Value& value) {
    if (value.type() == plat::Value::Type::Unsigned) return fromUnsigned(value.toUInt());
    return value.isNumber() ? value.toInt() : 0;
}

}  // namespace lyrictime
