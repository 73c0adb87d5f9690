#pragma once

#include <algorithm>
#include <cstdint>

/// One upstream download of a remote video source.
struct RangeFetch {
    std::int64_t start = -1;  // -1: the whole file, without a Range
    std::int64_t end = -1;    // -1: to the end
    std::uint64_t id = 0;
    std::int64_t received = 0;

    /// Where its next body byte goes in the file.
    std::int64_t Position() const { return std::max<std::int64_t>(start, 0) + received; }
    /// Its last byte; -1 while neither its end nor the size is known.
    std::int64_t Last(std::int64_t size) const {
        if (end >= 0) return end;
        return size > 0 ? size - 1 : -1;
    }
};
