/*
 * Checks that a slice list covers a file exactly, and maps ranges of that file onto its slices.
 * The splitting walks the list once from front to back, so it relies on the ascending, gapless
 * order the check establishes.
 */
#include "engine/download/task/SliceList.h"

#include <algorithm>
#include <string_view>

namespace engine {
namespace {

bool NameStaysInside(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
           name.find("..") == std::string::npos;
}

}  // namespace

bool SliceListUsable(std::int64_t hugeSize, const std::vector<SliceInfo>& slices) {
    if (slices.empty() || hugeSize <= 0) return false;
    std::int64_t end = 0;
    for (const SliceInfo& slice : slices) {
        // Comparing with what is left of hugeSize, rather than adding first, keeps `end` from
        // overflowing on a huge length.
        if (slice.offset != end || slice.length <= 0 || slice.length > hugeSize - end) return false;
        if (!NameStaysInside(slice.fileName)) return false;
        end += slice.length;
    }
    return end == hugeSize;
}

std::vector<SlicePiece> SplitOverSlices(const std::vector<SliceInfo>& slices, std::int64_t offset,
                                        std::int64_t length) {
    std::vector<SlicePiece> pieces;
    bool started = false;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const SliceInfo& slice = slices[i];
        const std::int64_t sliceEnd = slice.offset + slice.length;
        if (length < 0) {
            if (!started && (offset < slice.offset || offset >= sliceEnd)) continue;
            pieces.push_back({i, started ? 0 : offset - slice.offset, -1});
            started = true;
            continue;
        }
        if (length == 0) break;
        if (offset < slice.offset || offset >= sliceEnd) continue;
        // With slices of 100 bytes each, the range (80, 50) gives 20 bytes at offset 80 of the
        // first and 30 at offset 0 of the second.
        const std::int64_t inSlice = std::min(length, sliceEnd - offset);
        pieces.push_back({i, offset - slice.offset, inSlice});
        offset += inSlice;
        length -= inSlice;
    }
    return pieces;
}

}  // namespace engine
