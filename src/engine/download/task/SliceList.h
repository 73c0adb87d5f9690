#pragma once

#include "engine/download/SliceInfo.h"

#include <cstdint>
#include <vector>

namespace engine {

/// Whether a slice list can back a huge stream of `hugeSize` bytes: the
/// slices, in list order, tile [0, hugeSize) without gap or overlap, none is
/// negative, and every file name stays inside the slices' folder (no "/",
/// "..", NUL, empty or absolute name). Anything else would present bytes no
/// slice fills, or put a slice's file (and its later deletion) elsewhere.
bool SliceListUsable(std::int64_t hugeSize, const std::vector<SliceInfo>& slices);

/// The share of one slice in a read range.
struct SlicePiece {
    std::size_t slice = 0;    // position in the list
    std::int64_t offset = 0;  // within the slice
    std::int64_t length = 0;  // within the slice; -1 open end
};

/// Splits the range (`offset`, `length`) of the whole file over the slices;
/// a negative length gives every slice from the one holding `offset` an
/// open-ended piece.
std::vector<SlicePiece> SplitOverSlices(const std::vector<SliceInfo>& slices, std::int64_t offset, std::int64_t length);

}  // namespace engine
