// Packed block data comes from peers: every entry handed on must lie inside
// the input and hold 1 to 1024 bytes.
#include "engine/p2p/packet/PackedBlocks.h"

#include <cstdint>
#include <limits>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto entries = plimo_p2p::detail::ReadPackedBlocks(input, std::numeric_limits<std::uint32_t>::max());
    std::size_t used = 0;
    for (const auto& entry : entries) {
        Require(entry.block >= 0);
        Require(!entry.bytes.empty() && entry.bytes.size() <= 1024);
        Require(entry.bytes.data() >= data && entry.bytes.data() + entry.bytes.size() <= data + size);
        used += entry.bytes.size() + 6;
    }
    Require(used <= size);
    return 0;
}
