/*
 * Keeps present bytes as a map from each start to its exclusive end, with no two ranges
 * overlapping or touching, so one look at the predecessor of an offset tells whether it is
 * present. Add upholds that rule by merging as it inserts, and the queries depend on it:
 * GetMissing walks what GetCovered finds and returns the gaps between.
 */
#include "engine/download/stream/RangeSet.h"

#include <algorithm>
#include <limits>

namespace engine {

void RangeSet::Add(std::int64_t offset, std::int64_t length) {
    // A range whose end does not fit in 64 bits is no range at all.
    if (length <= 0 || offset > std::numeric_limits<std::int64_t>::max() - length) return;
    const std::int64_t end = offset + length;
    auto holder = ranges_.upper_bound(offset);
    // The comparison includes equality so that touching ranges merge too: with [0, 10) present,
    // Add(10, 5) extends it to [0, 15) instead of storing a neighbour.
    if (holder != ranges_.begin() && std::prev(holder)->second >= offset) {
        holder = std::prev(holder);
        holder->second = std::max(holder->second, end);
    } else {
        holder = ranges_.emplace_hint(holder, offset, end);
    }
    auto next = std::next(holder);
    // The grown range can reach several later ones. With [0, 10) and [20, 30) present, Add(5, 20)
    // first gives [0, 25), then takes in the second range and ends as [0, 30).
    while (next != ranges_.end() && next->first <= holder->second) {
        holder->second = std::max(holder->second, next->second);
        next = ranges_.erase(next);
    }
}

std::int64_t RangeSet::ContinuousLength(std::int64_t offset) const {
    auto holder = ranges_.upper_bound(offset);
    if (holder == ranges_.begin()) return 0;
    --holder;
    return offset < holder->second ? holder->second - offset : 0;
}

bool RangeSet::GetCovered(std::int64_t offset, std::int64_t length, std::vector<ByteRange>& covered) const {
    covered.clear();
    if (length <= 0 || ranges_.empty()) return false;
    const std::int64_t end = offset + length;
    auto it = ranges_.upper_bound(offset);
    if (it != ranges_.begin()) {
        const auto before = std::prev(it);
        if (offset < before->second) {
            const std::int64_t start = std::max(before->first, offset);
            covered.push_back({start, std::min(before->second, end) - start});
        }
    }
    for (; it != ranges_.end() && it->first < end; ++it)
        covered.push_back({it->first, std::min(it->second, end) - it->first});
    return !covered.empty();
}

bool RangeSet::GetMissing(std::int64_t offset, std::int64_t length, std::vector<ByteRange>& missing) const {
    missing.clear();
    std::vector<ByteRange> covered;
    GetCovered(offset, length, covered);
    std::int64_t cursor = offset;
    for (const ByteRange& part : covered) {
        // With [0, 10) and [20, 30) present, GetMissing(5, 20) moves the cursor from 5 to 10,
        // records the gap {10, 10} and ends at 25 with nothing left.
        if (part.offset > cursor) missing.push_back({cursor, part.offset - cursor});
        cursor = part.offset + part.length;
    }
    if (offset + length > cursor) missing.push_back({cursor, offset + length - cursor});
    return !missing.empty();
}

void RangeSet::ToVector(std::vector<ByteRange>& ranges) const {
    ranges.clear();
    ranges.reserve(ranges_.size());
    for (const auto& [start, end] : ranges_) ranges.push_back({start, end - start});
}

std::int64_t RangeSet::TotalLength() const {
    std::int64_t total = 0;
    for (const auto& [start, end] : ranges_) total += end - start;
    return total;
}

}  // namespace engine
