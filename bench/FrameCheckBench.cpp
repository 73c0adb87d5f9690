// The CRC-table XOR of frame bodies: the library's scramble and unscramble
// (aligned 16-byte steps) against a byte-at-a-time XOR over zlib's own table,
// on a full UDP frame body and a 2 KiB buffer. Both sides compute the same
// CRC register, so the difference is the XOR.
#include "engine/net/common/FrameCheck.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<std::uint8_t> Body(std::size_t size) {
    std::vector<std::uint8_t> body(size + 1);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return body;
}

// Byte j XOR byte (j + key) mod 1024 of the little-endian byte view of
// zlib's CRC table: an independent reference for the library's table.
struct BytePath {
    std::uint8_t view[1024];
    BytePath() {
        const z_crc_t* table = ::get_crc_table();
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t entry = table[i];
            std::memcpy(view + 4 * i, &entry, 4);
        }
    }
    void Xor(std::uint8_t* bytes, std::int32_t length, std::uint32_t key) const {
        for (std::int32_t j = 0; j < length; ++j) bytes[j] ^= view[(key + static_cast<std::uint32_t>(j)) & 1023];
    }
    // The same register as the library's, so the two paths differ only in
    // the XOR.
    std::uint32_t Scramble(std::uint8_t* bytes, std::int32_t length) const {
        const std::uint32_t key = common::Crc32(bytes, length);
        Xor(bytes, length, key);
        return key;
    }
    bool Unscramble(std::uint8_t* bytes, std::int32_t length, std::uint32_t carried) const {
        Xor(bytes, length, carried);
        return common::Crc32(bytes, length) == carried;
    }
};

// Offset 1 makes the buffer unaligned, the common case for a body behind a
// frame head.
void FastPathXor(benchmark::State& state) {
    const auto size = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint8_t> body = Body(static_cast<std::size_t>(size));
    const std::uint32_t key = common::CrcScramble(body.data() + 1, size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(common::CrcUnscramble(body.data() + 1, size, key));
        common::CrcScramble(body.data() + 1, size);
    }
    state.SetBytesProcessed(state.iterations() * size * 2);
}
BENCHMARK(FastPathXor)->Arg(1400)->Arg(2048);

void BytePathXor(benchmark::State& state) {
    const auto size = static_cast<std::int32_t>(state.range(0));
    const BytePath path;
    std::vector<std::uint8_t> body = Body(static_cast<std::size_t>(size));
    std::vector<std::uint8_t> library = body;
    const std::uint32_t key = path.Scramble(body.data() + 1, size);
    if (common::CrcScramble(library.data() + 1, size) != key || library != body ||
        ~key != ::crc32(0, Body(static_cast<std::size_t>(size)).data() + 1, static_cast<uInt>(size))) {
        state.SkipWithError("the byte path and the library disagree");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(path.Unscramble(body.data() + 1, size, key));
        path.Scramble(body.data() + 1, size);
    }
    state.SetBytesProcessed(state.iterations() * size * 2);
}
BENCHMARK(BytePathXor)->Arg(1400)->Arg(2048);

}  // namespace
