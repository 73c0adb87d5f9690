#pragma once

#include <cstdint>

/// One proxy request as its video source sees it.
struct SourceRequest {
    std::uint64_t id = 0;
    std::int64_t start = -1;  // -1: no range
    std::int64_t end = -1;    // -1: open
    /// Bytes from `First()` already reported ready.
    std::int64_t reported = 0;

    std::int64_t First() const { return start > 0 ? start : 0; }
    /// -1: to the end.
    std::int64_t WantedLength() const { return end >= 0 ? end - First() + 1 : -1; }
};
