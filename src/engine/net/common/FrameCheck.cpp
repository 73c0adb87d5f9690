/*
 * Scrambles frame bodies in place and computes the checks that travel with them, in three sender
 * and receiver pairs. In the CRC-32 and word-hash pairs the check of the plain bytes also keys the
 * XOR, so the receiver undoes the XOR with the carried value before it recomputes the check. The
 * CRC-16 pair XORs with a shared key instead and checks the scrambled bytes. That key is kept
 * between calls and guarded by a mutex.
 */
#include "engine/net/common/FrameCheck.h"

#include "engine/net/common/CrcTables.h"

#include <libdeflate.h>

#include <bit>
#include <cstring>
#include <mutex>

namespace common {

// Words are copied from memory as they lie, so another byte order would change the hash values and
// XOR streams.
static_assert(std::endian::native == std::endian::little, "frames and tables are little-endian");

namespace {

using crc_tables::kCrc16;
using crc_tables::kCrc32;

std::uint32_t LoadWord(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

void XorWord(std::uint8_t* p, std::uint32_t mask) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    w ^= mask;
    std::memcpy(p, &w, 4);
}

// Byte j is XORed with byte (j + key) mod 1024 of the table's byte view. The
// table is picked so that its index and the buffer address share their
// alignment, which lets the middle go 16 bytes per step without ever crossing
// the table's end.
void XorWithCrcTable(std::uint8_t* bytes, std::int32_t length, std::uint32_t key) {
    if (length <= 0) return;
    const auto address = reinterpret_cast<std::uintptr_t>(bytes);
    // Taking r out of the key leaves index equal to the address modulo 16. With key 18 and an
    // address that is 5 modulo 16, r is 13 and index is 5; entry 5 of the table rotated by 13 is
    // byte 18 of the plain one.
    const std::uint32_t r = (key - static_cast<std::uint32_t>(address)) & 15;
    const std::uint8_t* table =
        r == 0 ? crc_tables::Crc32Bytes().bytes.data() : crc_tables::RotatedCrc32Bytes(r).bytes.data();
    std::uint32_t index = (key + 1024 - r) & 1023;
    std::int32_t j = 0;
    // Single bytes run up to a 16-byte boundary. There index is a multiple of 16 too, at most
    // 1008, so a 16-byte read ends within the 1024 bytes.
    for (; j < length && ((address + static_cast<std::uintptr_t>(j)) & 15) != 0; ++j) {
        bytes[j] ^= table[index];
        index = (index + 1) & 1023;
    }
    for (; length - j >= 16; j += 16) {
        for (int w = 0; w < 16; w += 4) XorWord(bytes + j + w, LoadWord(table + index + w));
        index = (index + 16) & 1023;
    }
    for (; j < length; ++j) {
        bytes[j] ^= table[index];
        index = (index + 1) & 1023;
    }
}

std::uint16_t Crc16Step(std::uint16_t h, std::uint8_t byte) {
    return static_cast<std::uint16_t>((h >> 8) ^ kCrc16[(byte ^ h) & 0xFF]);
}

std::mutex& FrameKeyMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers hold FrameKeyMutex while they use the reference.
FrameKey& CurrentFrameKey() {
    static FrameKey key = DefaultFrameKey();
    return key;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::int32_t length) {
    // A negative length would become a huge size_t in the cast below.
    if (length <= 0) return 0xFFFFFFFF;
    // The usual CRC-32 is the same register with the final complement.
    // Every datagram of a peer transfer goes through here on both ends, and
    // libdeflate folds it with the processor's carry-less multiply, three
    // times as fast as zlib's tables.
    return ~libdeflate_crc32(0, bytes, static_cast<std::size_t>(length));
}

std::uint32_t CrcScramble(std::uint8_t* bytes, std::int32_t length) {
    const std::uint32_t check = Crc32(bytes, length);
    XorWithCrcTable(bytes, length, check);
    return check;
}

bool CrcUnscramble(std::uint8_t* bytes, std::int32_t length, std::uint32_t carried) {
    // XOR with the same key is its own inverse. On a mismatch the buffer stays altered although
    // the result is false.
    XorWithCrcTable(bytes, length, carried);
    return Crc32(bytes, length) == carried;
}

FrameKey DefaultFrameKey() {
    return {0x5A, 0x51, 0x2D, 0x70, 0x4C, 0x69, 0x6D, 0x6F, 0x93, 0x1E, 0xC4, 0x07, 0xB8, 0x62, 0xF5, 0x3D};
}

void SetFrameKey(const FrameKey& key) {
    std::lock_guard lock(FrameKeyMutex());
    CurrentFrameKey() = key;
}

FrameKey GetFrameKey() {
    std::lock_guard lock(FrameKeyMutex());
    return CurrentFrameKey();
}

std::uint16_t KeyScrambleCrc16(std::uint8_t* bytes, std::int32_t length) {
    if (length <= 0) return 0xFFFF;
    // One copy serves the whole frame, so a concurrent SetFrameKey cannot mix two keys in it.
    const FrameKey key = GetFrameKey();
    std::uint16_t h = 0xFFFF;
    for (std::int32_t i = 0; i < length; ++i) {
        bytes[i] ^= key[static_cast<std::size_t>(i) % key.size()];
        // The CRC takes the byte after the XOR here and before it in KeyUnscrambleCrc16, so both
        // ends sum the same bytes.
        h = Crc16Step(h, bytes[i]);
    }
    return h;
}

std::uint16_t KeyUnscrambleCrc16(std::uint8_t* bytes, std::int32_t length) {
    if (length <= 0) return 0xFFFF;
    const FrameKey key = GetFrameKey();
    std::uint16_t h = 0xFFFF;
    for (std::int32_t i = 0; i < length; ++i) {
        h = Crc16Step(h, bytes[i]);
        bytes[i] ^= key[static_cast<std::size_t>(i) % key.size()];
    }
    return h;
}

std::uint32_t WordHash(const std::uint8_t* bytes, std::int32_t length) {
    std::uint32_t h = 0xFFFFFFFF;
    if (length <= 0) return h;
    const std::uint8_t* p = bytes;
    std::int32_t remaining = length;
    if (remaining >= 32) {
        // One full group is held back for the finer loops below. Length 50 takes 2 groups (32
        // bytes) and leaves 18, then 3 words (12 bytes) and leaves 6 single bytes.
        for (std::int32_t group = remaining / 16 - 1; group > 0; --group, p += 16) {
            h = (h >> 7) ^ LoadWord(p) ^ std::rotl(LoadWord(p + 4), 1) ^ std::rotl(LoadWord(p + 8), 2) ^
                std::rotl(LoadWord(p + 12), 3) ^ kCrc32[(h >> 1) & 0xFF];
        }
        remaining = 16 + remaining % 16;
    }
    if (remaining > 7) {
        for (std::int32_t word = remaining / 4 - 1; word > 0; --word, p += 4) {
            h = std::rotl(LoadWord(p), 5) ^ (h >> 7) ^ kCrc32[(h >> 1) & 0xFF];
        }
        remaining = 4 + remaining % 4;
    }
    for (std::int32_t i = 0; i < remaining; ++i) h = (h >> 7) ^ kCrc32[(h & 0xFF) ^ p[i]];
    return h;
}

void XorWordsWithCrcTable(std::uint8_t* bytes, std::int32_t length, std::uint32_t seed) {
    if (length <= 0) return;
    const std::uint32_t mask = std::rotl(seed, 11);
    const std::int32_t words = length / 4;
    std::int32_t k = 0;
    for (; k < words; ++k) XorWord(bytes + 4 * k, kCrc32[(seed + static_cast<std::uint32_t>(k)) & 0xFF] ^ mask);
    // A length of 10 has two whole words; bytes 8 and 9 take the low two bytes of this third
    // value.
    const std::uint32_t last = kCrc32[(seed + static_cast<std::uint32_t>(k)) & 0xFF] ^ mask;
    for (std::int32_t i = 0; i < length % 4; ++i) bytes[4 * k + i] ^= static_cast<std::uint8_t>(last >> (8 * i));
}

std::uint32_t HashScramble(std::uint8_t* bytes, std::int32_t length) {
    if (length <= 0) return 0xFFFFFFFF;
    const std::uint32_t seed = WordHash(bytes, length);
    XorWordsWithCrcTable(bytes, length, seed);
    return seed;
}

bool HashUnscramble(std::uint8_t* bytes, std::int32_t length, std::uint32_t carried) {
    XorWordsWithCrcTable(bytes, length, carried);
    return WordHash(bytes, length) == carried;
}

}  // namespace common
