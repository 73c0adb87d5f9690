#pragma once

#include "engine/net/http/HeaderList.h"

#include <cstdint>

/// The byte range a request asks for.
struct RangeRequest {
    std::int64_t start = -1;  // -1: no range; below -1: a suffix of that many bytes
    std::int64_t end = -1;    // -1: open
};

/// Reads the first header named "Range" (any case) whose value begins with
/// "bytes=" (any case) as "<start>-<end>", spaces and tabs allowed around
/// either number. A number that does not fit, an end below its start, an end
/// after a suffix, or anything after the range (a second range too) gives no
/// range, which serves the whole file; so does a suffix ("bytes=-500"),
/// read as a negative start.
RangeRequest ParseRangeHeader(const communicate::HeaderList& headers);
