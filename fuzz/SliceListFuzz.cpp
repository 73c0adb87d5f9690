// Slice lists come from a file a user or a tracker wrote. Whatever the text,
// a list read back has no negative field, and when it tiles a file every
// read range splits into pieces inside their slices.
#include "engine/download/core/SliceListJson.h"
#include "engine/download/task/SliceList.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto slices = engine::ParseSliceListJson(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!slices) {
        Require(!error.empty());
        return 0;
    }
    std::int64_t total = 0;
    for (const engine::SliceInfo& slice : *slices) {
        Require(slice.index >= 0 && slice.offset >= 0 && slice.length >= 0);
        if (slice.length > INT64_MAX - total) return 0;
        total += slice.length;
    }
    if (!engine::SliceListUsable(total, *slices)) return 0;
    for (const std::int64_t offset : {std::int64_t{0}, total / 3, total - 1}) {
        for (const std::int64_t length : {std::int64_t{-1}, std::int64_t{1}, total / 2 + 1}) {
            std::int64_t covered = 0;
            for (const engine::SlicePiece& piece : engine::SplitOverSlices(*slices, offset, length)) {
                const engine::SliceInfo& slice = (*slices)[piece.slice];
                Require(piece.offset >= 0 && piece.offset < slice.length);
                Require(piece.length == -1 || (piece.length > 0 && piece.length <= slice.length - piece.offset));
                if (piece.length > 0) covered += piece.length;
            }
            if (length > 0) Require(covered == std::min(length, total - offset));
        }
    }
    return 0;
}
