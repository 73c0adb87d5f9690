#pragma once

#include <cmath>
#include <limits>

/// `value` truncated toward zero and held within `Whole`; not a number gives 0.
template <class Whole>
Whole truncatedTo(double value) {
    if (std::isnan(value)) return 0;
    // As a double the largest int64 rounds up to 2^63, which is itself out
    // of range: hence >=.
    constexpr auto highest = static_cast<double>(std::numeric_limits<Whole>::max());
    constexpr auto lowest = static_cast<double>(std::numeric_limits<Whole>::min());
    if (value >= highest) return std::numeric_limits<Whole>::max();
    if (value <= lowest) return std::numeric_limits<Whole>::min();
    return static_cast<Whole>(value);
}
