#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace plimo_p2p::detail {

/// One entry of a packed block message: a block index and its bytes, which
/// lie inside the message.
struct PackedBlock {
    std::int32_t block = 0;
    std::span<const std::uint8_t> bytes;
};

/// Reads up to `maxEntries` entries of an int32 block index, a uint16
/// length and that many bytes, all little-endian. Reading stops at a negative
/// index, at a length of 0 or above 1024, or where the bytes end.
std::vector<PackedBlock> ReadPackedBlocks(std::span<const std::uint8_t> data, std::uint32_t maxEntries);

}  // namespace plimo_p2p::detail
