/*
 * Walks a packed message entry by entry and returns views into `data`, which must outlive them.
 * Malformed input ends the walk without an error, and the entries read before it are still
 * returned.
 */
#include "engine/p2p/packet/PackedBlocks.h"

namespace plimo_p2p::detail {

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kMaxBlockBytes = 1024;

}  // namespace

std::vector<PackedBlock> ReadPackedBlocks(std::span<const std::uint8_t> data, std::uint32_t maxEntries) {
    std::vector<PackedBlock> blocks;
    std::size_t at = 0;
    // `at` never passes the size, so the unsigned subtraction cannot wrap.
    while (blocks.size() < maxEntries && data.size() - at >= kHeaderBytes) {
        const std::uint32_t index =
            static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
            static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
        const std::size_t length = static_cast<std::size_t>(data[at + 4]) | static_cast<std::size_t>(data[at + 5]) << 8;
        const auto block = static_cast<std::int32_t>(index);
        if (block < 0 || length == 0 || length > kMaxBlockBytes) break;
        at += kHeaderBytes;
        // An entry whose bytes are cut short is dropped whole.
        if (data.size() - at < length) break;
        blocks.push_back({block, data.subspan(at, length)});
        at += length;
    }
    return blocks;
}

}  // namespace plimo_p2p::detail
