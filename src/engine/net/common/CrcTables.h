#pragma once

#include <array>
#include <cstdint>

namespace common::crc_tables {

/// CRC-32 table of the IEEE 802.3 polynomial, reflected form (0xEDB88320).
extern const std::array<std::uint32_t, 256> kCrc32;
/// CRC-16 table of the CCITT polynomial, reflected form (0x8408).
extern const std::array<std::uint16_t, 256> kCrc16;

/// `kCrc32` viewed as 1024 bytes, each entry little-endian; the key stream of
/// the CRC-table XOR.
struct alignas(16) ByteTable {
    std::array<std::uint8_t, 1024> bytes;
};
const ByteTable& Crc32Bytes();
/// Copy r (1..15) of the byte view rotated by r: byte j = view[(j + r) mod
/// 1024], so that an aligned 16-byte step can start at any key. Built once,
/// on first use, and kept for the life of the process.
const ByteTable& RotatedCrc32Bytes(std::uint32_t r);

}  // namespace common::crc_tables
