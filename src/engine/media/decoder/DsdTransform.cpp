/*
 * Reverses bits through a table built at compile time, so each byte costs one lookup. The input
 * and output must not overlap, because a block's two halves are written while its interleaved
 * bytes are still being read.
 */
#include "engine/media/decoder/DsdTransform.h"

#include <array>
#include <cstring>

namespace PlimoPlayer {

namespace {

constexpr std::array<std::uint8_t, 256> makeReversed() {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int reversed = 0;
        for (int bit = 0; bit < 8; ++bit) {
            // Bit n moves to bit 7 - n, so 0x01 becomes 0x80 and 0x03 becomes 0xC0.
            if (i & (1 << bit)) reversed |= 0x80 >> bit;
        }
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(reversed);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kReversed = makeReversed();

}  // namespace

void transformDsd(const std::uint8_t* in, int size, bool msbFirst, std::uint8_t* out) {
    if (in == nullptr || out == nullptr || size <= 0) return;
    if (!msbFirst) {
        std::memcpy(out, in, static_cast<std::size_t>(size));
        return;
    }
    constexpr int half = kDsdBlockSize / 2;
    int offset = 0;
    for (; offset + kDsdBlockSize <= size; offset += kDsdBlockSize) {
        const std::uint8_t* block = in + offset;
        std::uint8_t* target = out + offset;
        // Bytes 0, 2, 4 land at 0, 1, 2 and bytes 1, 3, 5 at 4096, 4097, 4098.
        for (int i = 0; i < half; ++i) {
            target[i] = kReversed[block[2 * i]];
            target[half + i] = kReversed[block[2 * i + 1]];
        }
    }
    for (; offset < size; ++offset) out[offset] = kReversed[in[offset]];
}

}  // namespace PlimoPlayer
