#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace plat {

/// A run of positions: elements of an array, or UTF-16 code units of a text.
struct Range {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

/// The location of a range that was not found: the largest signed 64-bit value.
inline constexpr std::size_t kNotFound = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());

/// Whether the range ends at or before `count`, without overflowing.
inline bool rangeFits(Range range, std::size_t count) {
    return range.location <= count && range.length <= count - range.location;
}

}  // namespace plat
