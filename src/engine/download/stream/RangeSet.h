#pragma once

#include "engine/download/stream/ByteRange.h"

#include <cstdint>
#include <map>
#include <vector>

namespace engine {

/// The present byte ranges of a file, merged: ranges never overlap or touch
/// and each has a positive length. Add and lookups are logarithmic.
///
/// Thread contract: no lock of its own; its owner guards it.
class RangeSet {
public:
    /// Adds [offset, offset + length) and merges; a length <= 0, or an end
    /// beyond the largest 64-bit offset, adds nothing.
    void Add(std::int64_t offset, std::int64_t length);
    /// Bytes present from `offset` to the end of the range holding it; 0 when
    /// no range holds it.
    std::int64_t ContinuousLength(std::int64_t offset) const;
    /// The present parts of [offset, offset + length); false when none.
    bool GetCovered(std::int64_t offset, std::int64_t length, std::vector<ByteRange>& covered) const;
    /// The gaps of [offset, offset + length); false when none.
    bool GetMissing(std::int64_t offset, std::int64_t length, std::vector<ByteRange>& missing) const;
    void ToVector(std::vector<ByteRange>& ranges) const;
    std::int64_t TotalLength() const;
    void Clear() { ranges_.clear(); }
    bool Empty() const { return ranges_.empty(); }

private:
    std::map<std::int64_t, std::int64_t> ranges_;  // start → end (exclusive)
};

}  // namespace engine
