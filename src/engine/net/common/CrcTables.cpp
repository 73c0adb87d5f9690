/*
 * Computes the CRC tables from their polynomials and lays the 32-bit one out as bytes, optionally
 * rotated. The constexpr builders let the two word tables be constant-initialised, so they are
 * ready before any dynamic initialiser runs.
 */
#include "engine/net/common/CrcTables.h"

namespace common::crc_tables {

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrc32() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // One division step per bit, lowest bit first, which is why the polynomials are in
        // reflected form.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> MakeCrc16() {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0x8408u ^ (c >> 1) : c >> 1;
        table[i] = static_cast<std::uint16_t>(c);
    }
    return table;
}

constexpr ByteTable MakeBytes(std::uint32_t rotation) {
    ByteTable view{};
    const auto words = MakeCrc32();
    for (std::uint32_t j = 0; j < 1024; ++j) {
        // The mask wraps around the 1024 bytes: with rotation 3, j = 1022 gives k = 1, the second
        // byte of entry 0.
        const std::uint32_t k = (j + rotation) & 1023;
        view.bytes[j] = static_cast<std::uint8_t>(words[k / 4] >> (8 * (k % 4)));
    }
    return view;
}

}  // namespace

const std::array<std::uint32_t, 256> kCrc32 = MakeCrc32();
const std::array<std::uint16_t, 256> kCrc16 = MakeCrc16();

const ByteTable& Crc32Bytes() {
    static constexpr ByteTable view = MakeBytes(0);
    return view;
}

const ByteTable& RotatedCrc32Bytes(std::uint32_t r) {
    static const std::array<ByteTable, 16> rotated = [] {
        std::array<ByteTable, 16> copies{};
        // Starts at 1, so copy 0 stays all zero; the unrotated view comes from `Crc32Bytes`.
        for (std::uint32_t i = 1; i < 16; ++i) copies[i] = MakeBytes(i);
        return copies;
    }();
    return rotated[r & 15];
}

}  // namespace common::crc_tables
