/*
 * Reads a leading integer in 64-bit arithmetic, so that a value past the 32-bit range can still be
 * recognised and clamped.
 */
#include "lyrics/parser/LyricNumber.h"

#include <cstddef>
#include <limits>

std::int32_t lyricInt32(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kMax + 1) break;  // saturated either way; stop before overflow
    }
    // The loop lets kMax + 1 through, whose negative is exactly kMin, so "-2147483648" is read
    // without clamping.
    if (negative) return static_cast<std::int32_t>(-value < kMin ? kMin : -value);
    return static_cast<std::int32_t>(value > kMax ? kMax : value);
}
