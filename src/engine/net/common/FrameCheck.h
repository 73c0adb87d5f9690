#pragma once

#include <array>
#include <cstdint>

namespace common {

// Integrity checks and scrambling of frame bodies, in place. A frame kind
// picks one pair: check and scramble on sending, unscramble and check on
// receipt. Buffers may have any address and length.

/// The CRC-32 register (IEEE, reflected, start 0xFFFFFFFF) without the final
/// complement; 0xFFFFFFFF for a length <= 0.
std::uint32_t Crc32(const std::uint8_t* bytes, std::int32_t length);

/// Returns the register of the plain bytes and XORs them with the CRC-table
/// stream keyed by it.
std::uint32_t CrcScramble(std::uint8_t* bytes, std::int32_t length);
/// XORs with the stream keyed by `carried`; true when the register of the
/// result equals `carried`.
bool CrcUnscramble(std::uint8_t* bytes, std::int32_t length, std::uint32_t carried);

/// XORs the bytes with the frame key and returns the CRC-16 (reflected
/// 0x1021, start 0xFFFF, no final XOR) of the XORed bytes; 0xFFFF and no
/// change for a length <= 0.
std::uint16_t KeyScrambleCrc16(std::uint8_t* bytes, std::int32_t length);
/// Returns the CRC-16 of the bytes as they arrived, then XORs them with the
/// frame key; 0xFFFF and no change for a length <= 0.
std::uint16_t KeyUnscrambleCrc16(std::uint8_t* bytes, std::int32_t length);

using FrameKey = std::array<std::uint8_t, 16>;
/// The key of the keyed CRC-16 frames. Every peer that exchanges such frames
/// uses the same key; the built-in value is the default. Thread-safe.
void SetFrameKey(const FrameKey& key);
FrameKey GetFrameKey();
FrameKey DefaultFrameKey();

/// A 32-bit hash over little-endian words and the remaining bytes.
std::uint32_t WordHash(const std::uint8_t* bytes, std::int32_t length);
/// XORs word k with table entry (seed + k) mod 256 and the seed rotated left
/// by 11; a partial last word takes the low bytes. Applying it twice with one
/// seed restores the bytes.
void XorWordsWithCrcTable(std::uint8_t* bytes, std::int32_t length, std::uint32_t seed);
/// seed = `WordHash` of the plain bytes, then the word XOR with it; returns the
/// seed (0xFFFFFFFF and no change for a length <= 0).
std::uint32_t HashScramble(std::uint8_t* bytes, std::int32_t length);
/// The word XOR with `carried`, then true when `WordHash` of the result
/// equals it.
bool HashUnscramble(std::uint8_t* bytes, std::int32_t length, std::uint32_t carried);

}  // namespace common
