/*
 * Computes MD5 digests, either step by step through a context or in one call for text, bytes or a
 * file. The context carries the four chaining words, the count of bits fed and the bytes of an
 * unfinished block; whole blocks go through transform, which folds them into the chaining words.
 * Calls must run init, then any number of updates, then final, which pads the message and wipes
 * the context, so another digest needs a new init.
 */
#include "foundation/crypto/Md5.h"

#include "foundation/crypto/HexText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <string.h>  // explicit_bzero
#include <utility>

namespace {

// Entry i is the integer part of 2^32 * |sin(i + 1)|, used by step i.
constexpr std::array<std::uint32_t, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts: the row is the round, the column is the step number modulo 4.
constexpr std::array<std::array<int, 4>, 4> kShift = {
    {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}}};

// Picks the message word for a step. Step 17 falls in the second round and reads (1 + 85) % 16 =
// 6. The multipliers are odd, so each round reads all sixteen words once.
constexpr std::size_t wordIndex(std::size_t step) {
    switch (step / 16) {
        case 0: return step;
        case 1: return (1 + 5 * step) % 16;
        case 2: return (5 + 3 * step) % 16;
        default: return (7 * step) % 16;
    }
}

// One of the 64 steps. The four chaining registers trade roles every step
// (a, b, c, d; then d, a, b, c; ...), so the register a step updates is
// picked at compile time and the fully unrolled block keeps them in
// machine registers.
template <std::size_t Step>
inline void step(std::array<std::uint32_t, 4>& v, const std::array<std::uint32_t, 16>& x) {
    // Step 0 updates register 0 and step 1 updates register 3, with b, c and d following
    // cyclically.
    constexpr std::size_t a = (4 - Step % 4) % 4, b = (a + 1) % 4, c = (a + 2) % 4, d = (a + 3) % 4;
    constexpr std::size_t round = Step / 16;
    std::uint32_t f;
    if constexpr (round == 0) {
        // Takes the bit of c where b has a 1 and the bit of d where it has a 0, without needing a
        // NOT.
        f = v[d] ^ (v[b] & (v[c] ^ v[d]));
    } else if constexpr (round == 1) {
        f = v[c] ^ (v[d] & (v[b] ^ v[c]));
    } else if constexpr (round == 2) {
        f = v[b] ^ v[c] ^ v[d];
    } else {
        f = v[c] ^ (v[b] | ~v[d]);
    }
    v[a] = v[b] + std::rotl(v[a] + f + x[wordIndex(Step)] + kSine[Step], kShift[round][Step % 4]);
}

// The comma fold runs the steps strictly in ascending order, which matters because each one reads
// registers changed by those before it.
template <std::size_t... Steps>
inline void allSteps(std::array<std::uint32_t, 4>& v, const std::array<std::uint32_t, 16>& x,
                     std::index_sequence<Steps...>) {
    (step<Steps>(v, x), ...);
}

void transform(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
    std::array<std::uint32_t, 16> x;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t* p = block + 4 * i;
        // Assembled byte by byte as little-endian, so neither the machine's byte order nor the
        // block's alignment matters.
        x[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    // The steps work on a copy because the old state has to be added back afterwards.
    std::array<std::uint32_t, 4> v = state;
    allSteps(v, x, std::make_index_sequence<64>{});
    for (std::size_t i = 0; i < 4; ++i) state[i] += v[i];
}

}  // namespace

void md5_init(md5_context& context) {
    context.state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    context.bitCount = 0;
    context.buffer = {};
}

void md5_update(md5_context& context, const void* data, std::size_t length) {
    if (length == 0) return;
    const auto* input = static_cast<const std::uint8_t*>(data);
    // The fill level is derived from the bit count, so it must be read before the count grows: 800
    // bits are 100 bytes, which leaves 36 in the buffer.
    std::size_t used = (context.bitCount / 8) % 64;
    context.bitCount += static_cast<std::uint64_t>(length) * 8;

    if (used > 0) {
        const std::size_t take = std::min(length, 64 - used);
        std::memcpy(context.buffer.data() + used, input, take);
        input += take;
        length -= take;
        used += take;
        if (used < 64) return;
        transform(context.state, context.buffer.data());
    }
    // Whole blocks are hashed straight from the caller's memory; only the remainder is copied, to
    // the start of the now empty buffer.
    for (; length >= 64; input += 64, length -= 64) transform(context.state, input);
    if (length > 0) std::memcpy(context.buffer.data(), input, length);
}

void md5_final(md5_digest& digest, md5_context& context) {
    // Saved first, because feeding the padding through md5_update raises the context's count.
    const std::uint64_t bitCount = context.bitCount;
    const std::size_t used = (bitCount / 8) % 64;
    // 0x80, zeros up to 56 bytes into a block, then the bit count.
    std::array<std::uint8_t, 72> padding{0x80};
    // With 60 bytes used, 60 of padding and 8 of length reach 128, two full blocks. The padding is
    // 1 to 64 bytes long, so 72 always suffices.
    const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    for (std::size_t i = 0; i < 8; ++i) padding[padLength + i] = static_cast<std::uint8_t>(bitCount >> (8 * i));
    md5_update(context, padding.data(), padLength + 8);

    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(context.state[i] >> (8 * j));
    }
    // Unlike a plain memset, this wipe is not optimised away.
    explicit_bzero(&context, sizeof context);
}

std::string md5(std::string_view text) {
    // Without a zero byte, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    return md5OfBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string md5OfBytes(std::span<const std::uint8_t> bytes) {
    md5_context context;
    md5_init(context);
    md5_update(context, bytes.data(), bytes.size());
    md5_digest digest;
    md5_final(digest, context);
    return lowerHex(digest);
}

std::optional<std::string> md5OfFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    md5_context context;
    md5_init(context);
    std::array<char, 64 * 1024> buffer;
    // The last, short read sets the fail state but still delivers bytes, so gcount decides whether
    // they are hashed.
    while (file.read(buffer.data(), buffer.size()) || file.gcount() > 0) {
        md5_update(context, buffer.data(), static_cast<std::size_t>(file.gcount()));
    }
    // Reaching the end sets only eof and fail; bad means a real read error, and a digest of part
    // of the file must not be returned.
    if (file.bad()) return std::nullopt;
    md5_digest digest;
    md5_final(digest, context);
    return lowerHex(digest);
}
