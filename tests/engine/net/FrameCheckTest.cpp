/*
 * Checks the checksums and the XOR scrambles built on them, which change a buffer in place and
 * return a value to go with it. Expected results come from outside the code under test: zlib, a
 * table rebuilt from the polynomial, known check values and a Python script. Random input uses
 * fixed seeds, so a failure can be repeated. The frame key is shared by the whole process, and the
 * test that replaces it does so through a scope object.
 */
#include "engine/net/common/FrameCheck.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The standard fixes the output of std::mt19937, so a given size and seed yield the same bytes on
// each platform.
Bytes Random(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

// The key stream built here from the polynomial, independently of the code
// under test: byte view of the reflected CRC-32 table.
std::array<std::uint8_t, 1024> ReferenceTableBytes() {
    std::array<std::uint8_t, 1024> view{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        // Stores each entry low byte first, whatever the byte order of the host: entry 1 is
        // 0x77073096 and gives the bytes 96 30 07 77 at positions 4 to 7.
        for (int b = 0; b < 4; ++b) view[4 * i + b] = static_cast<std::uint8_t>(c >> (8 * b));
    }
    return view;
}

// Replaces the process-wide frame key and puts the default back on destruction, even when a failed
// assertion leaves the block early. It restores the default and not the key it found, so an inner
// scope would also end the effect of an outer one.
class FrameKeyScope {
public:
    explicit FrameKeyScope(const common::FrameKey& key) { common::SetFrameKey(key); }
    ~FrameKeyScope() { common::SetFrameKey(common::DefaultFrameKey()); }
};

// The function leaves out the final inversion of the usual CRC-32: "123456789" normally gives
// 0xCBF43926, and its complement is 0x340BC6D9. With no input the start value 0xFFFFFFFF comes
// back, and a negative length counts as none. The zlib comparison inverts the result for the same
// reason.
TEST(FrameCheckTest, Crc32IsTheUninvertedRegister) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(common::Crc32(bytes, 9), 0x340BC6D9u);
    EXPECT_EQ(common::Crc32(bytes, 0), 0xFFFFFFFFu);
    EXPECT_EQ(common::Crc32(bytes, -1), 0xFFFFFFFFu);
    const Bytes data = Random(3000, 1);
    EXPECT_EQ(~common::Crc32(data.data(), 3000), crc32(0, data.data(), 3000)) << "agrees with zlib";
}

TEST(FrameCheckTest, ScramblesRoundTripAndDetectOneChangedByte) {
    for (const std::int32_t length : {1, 3, 7, 33, 64, 1500}) {
        const Bytes plain = Random(static_cast<std::size_t>(length), static_cast<std::uint32_t>(length));

        Bytes crc = plain;
        const std::uint32_t crcCheck = common::CrcScramble(crc.data(), length);
        EXPECT_NE(crc, plain) << length;
        Bytes crcBack = crc;
        EXPECT_TRUE(common::CrcUnscramble(crcBack.data(), length, crcCheck)) << length;
        EXPECT_EQ(crcBack, plain) << length;

        Bytes hash = plain;
        const std::uint32_t seed = common::HashScramble(hash.data(), length);
        Bytes hashBack = hash;
        EXPECT_TRUE(common::HashUnscramble(hashBack.data(), length, seed)) << length;
        EXPECT_EQ(hashBack, plain) << length;

        // Flips one bit in the first, middle and last byte. For length 1 all three positions are
        // byte 0.
        for (const std::size_t at :
             {std::size_t{0}, static_cast<std::size_t>(length) / 2, static_cast<std::size_t>(length) - 1}) {
            // Each attempt needs a fresh copy, because unscrambling rewrites the buffer even when
            // it reports failure.
            Bytes damaged = crc;
            damaged[at] ^= 0x10;
            EXPECT_FALSE(common::CrcUnscramble(damaged.data(), length, crcCheck)) << length << " at " << at;
            damaged = hash;
            damaged[at] ^= 0x10;
            EXPECT_FALSE(common::HashUnscramble(damaged.data(), length, seed)) << length << " at " << at;
        }
    }
}

TEST(FrameCheckTest, AlignedTableXorMatchesTheByteForm) {
    const auto view = ReferenceTableBytes();
    const Bytes source = Random(2048 + 16, 7);
    alignas(16) std::array<std::uint8_t, 2048 + 32> buffer{};
    for (const std::uint32_t key : {1029u, 0xFFFFFFF3u, 0x12345678u}) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::int32_t length = 0; length <= 2048; ++length) {
                std::copy_n(source.begin(), length, buffer.begin() + offset);
                // The result is ignored: the key is chosen freely here and is no checksum of the
                // data, but the XOR is applied all the same.
                common::CrcUnscramble(buffer.data() + offset, length, key);  // XORs with the stream of `key`
                for (std::int32_t j = 0; j < length; ++j) {
                    // The stream starts at the key modulo 1024, so 1029 starts at byte 5. Key
                    // 0xFFFFFFF3 starts at byte 1011 and its 32-bit sum wraps after 13 bytes,
                    // exactly where the table ends. As 1024 divides 2^32, the stream goes on at
                    // byte 0 without a jump.
                    const std::uint8_t expected = source[j] ^ view[(static_cast<std::uint32_t>(j) + key) % 1024];
                    // A plain comparison, as the loops reach this line about 100 million times and
                    // an assertion on each byte would be slow.
                    if (buffer[offset + j] != expected) {
                        FAIL() << "key " << key << " offset " << offset << " length " << length << " byte " << j;
                    }
                }
            }
        }
    }
}

TEST(FrameCheckTest, KeyedCrc16) {
    std::string check = "123456789";
    auto* bytes = reinterpret_cast<std::uint8_t*>(check.data());
    {
        // Lives only to the end of this block, so the cases below run with the default key again.
        FrameKeyScope zero(common::FrameKey{});
        EXPECT_EQ(common::KeyScrambleCrc16(bytes, 9), 0x6F91) << "CRC-16/MCRF4XX";
        EXPECT_EQ(check, "123456789");
    }
    EXPECT_EQ(common::KeyScrambleCrc16(bytes, 0), 0xFFFF);

    for (const std::int32_t length : {1, 16, 17, 100}) {
        const Bytes plain = Random(static_cast<std::size_t>(length), 3);
        Bytes frame = plain;
        const std::uint16_t sent = common::KeyScrambleCrc16(frame.data(), length);
        EXPECT_NE(frame, plain) << "the built-in key scrambles";
        // Unscrambling returns a CRC and not a verdict, so comparing it with the sent value is
        // left to the caller.
        EXPECT_EQ(common::KeyUnscrambleCrc16(frame.data(), length), sent) << length;
        EXPECT_EQ(frame, plain) << length;
    }
}

TEST(FrameCheckTest, WordXorTwiceRestoresAndAnyAddressWorks) {
    const Bytes source = Random(80, 11);
    alignas(16) std::array<std::uint8_t, 96> buffer{};
    for (std::int32_t length = 0; length <= 70; ++length) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            std::copy_n(source.begin(), length, buffer.begin() + offset);
            common::XorWordsWithCrcTable(buffer.data() + offset, length, 0xC0FFEE);
            // Two empty ranges are equal, so a change can only be expected from length 1 up.
            if (length > 0) {
                EXPECT_FALSE(std::equal(source.begin(), source.begin() + length, buffer.begin() + offset));
            }
            common::XorWordsWithCrcTable(buffer.data() + offset, length, 0xC0FFEE);
            EXPECT_TRUE(std::equal(source.begin(), source.begin() + length, buffer.begin() + offset)) << length;
        }
        // The same bytes scramble alike whatever their address.
        alignas(16) std::array<std::uint8_t, 96> other{};
        std::copy_n(source.begin(), length, buffer.begin());
        // Offset 21 is neither a multiple of 4 nor of 16, while the first copy is aligned to 16.
        // Both the hash and the scrambled bytes must agree, or two ends with differently placed
        // buffers could not read each other's frames.
        std::copy_n(source.begin(), length, other.begin() + 21);
        EXPECT_EQ(common::HashScramble(buffer.data(), length), common::HashScramble(other.data() + 21, length));
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + length, other.begin() + 21)) << length;
    }
}

// An independent reading of the word hash, in Python, over lengths that take
// every branch of it.
TEST(FrameCheckTest, WordHashAgreesWithAReferenceImplementation) {
    test::TempDir dir;
    const Bytes data = Random(1500, 5);
    // The temporary stream closes at the end of this statement, so Python finds the whole file.
    std::ofstream(dir / "data", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 1500);
    // The lengths lie around the limits of the script's branches, 8 and 32. For 47, one 16-byte
    // block is taken (47 // 16 - 1) and 31 bytes remain; six words follow (31 // 4 - 1), and the
    // last 7 bytes go one at a time.
    const std::vector<int> lengths = {0, 1, 3, 4, 7, 8, 9, 15, 16, 31, 32, 33, 47, 48, 63, 64, 100, 1027, 1500};
    std::string lengthText;
    for (const int n : lengths) lengthText += std::to_string(n) + " ";
    const std::string script = R"(
import sys, zlib
T = []
for i in range(256):
    c = i
    for _ in range(8):
        c = (0xEDB88320 ^ (c >> 1)) if c & 1 else c >> 1
    T.append(c)
rol = lambda x, k: ((x << k) | (x >> (32 - k))) & 0xFFFFFFFF
word = lambda b, i: int.from_bytes(b[i:i + 4], 'little')
def word_hash(b):
    h, p, r = 0xFFFFFFFF, 0, len(b)
    if r >= 32:
        for _ in range(r // 16 - 1):
            h = (h >> 7) ^ word(b, p) ^ rol(word(b, p + 4), 1) ^ rol(word(b, p + 8), 2) ^ rol(word(b, p + 12), 3) ^ T[(h >> 1) & 0xFF]
            p += 16
        r = 16 + r % 16
    if r > 7:
        for _ in range(r // 4 - 1):
            h = rol(word(b, p), 5) ^ (h >> 7) ^ T[(h >> 1) & 0xFF]
            p += 4
        r = 4 + r % 4
    for i in range(r):
        h = (h >> 7) ^ T[(h & 0xFF) ^ b[p + i]]
    return h
data = open(sys.argv[1], 'rb').read()
print(' '.join(str(word_hash(data[:int(n)])) for n in sys.argv[2].split()))
)";
    const test::ProcessResult result = test::runProcess({"python3", "-c", script, (dir / "data").string(), lengthText});
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream expected(result.output);
    for (const int n : lengths) {
        std::uint32_t value = 0;
        // The values come back in the order of `lengths`. Stopping at the first one missing keeps
        // later lengths from being compared with 0.
        ASSERT_TRUE(expected >> value);
        EXPECT_EQ(common::WordHash(data.data(), n), value) << "length " << n;
    }
}

}  // namespace
