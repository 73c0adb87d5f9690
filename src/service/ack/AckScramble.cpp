#include "service/ack/AckScramble.h"

#include <zlib.h>

#include <array>

namespace {

constexpr std::size_t kTableBytes = 1024;

const std::array<std::uint8_t, kTableBytes>& tableBytes() {
    static const std::array<std::uint8_t, kTableBytes> bytes = [] {
        std::array<std::uint8_t, kTableBytes> table{};
        const z_crc_t* entries = get_crc_table();
        for (std::size_t i = 0; i < kTableBytes / 4; ++i) {
            for (std::size_t b = 0; b < 4; ++b) table[i * 4 + b] = static_cast<std::uint8_t>(entries[i] >> (8 * b));
        }
        return table;
    }();
    return bytes;
}

}  // namespace

std::uint32_t ackCrcRegister(std::span<const std::uint8_t> bytes) {
    // zlib gives the published checksum, which is the register inverted.
    return ~static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
}

void ackScramble(std::span<std::uint8_t> bytes, std::uint32_t offset) {
    const auto& table = tableBytes();
    // Unsigned arithmetic: the offset is a full 32-bit register, and the
    // index must wrap, never go negative.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] ^= table[(static_cast<std::uint32_t>(i) + offset) & (kTableBytes - 1)];
    }
}
