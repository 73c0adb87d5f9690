#pragma once

#include <cstdint>
#include <span>

// The host-list exchange hides its payloads behind a XOR with the CRC-32
// lookup table, and checks them with the CRC-32 register.

/// The CRC-32 register (reflected polynomial 0xEDB88320, started at
/// 0xFFFFFFFF) after the bytes, not inverted at the end: 0xFFFFFFFF for none.
std::uint32_t ackCrcRegister(std::span<const std::uint8_t> bytes);

/// XORs byte i with byte (i + offset) mod 1024 of the CRC-32 lookup table,
/// its 256 entries stored little-endian. Applying it twice with the same
/// offset gives the bytes back.
void ackScramble(std::span<std::uint8_t> bytes, std::uint32_t offset);
