#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Two upper-case hexadecimal digits per byte, high nibble first.
std::string HexEncode(const std::uint8_t* bytes, std::uint32_t length);
std::string HexEncode(std::string_view bytes);

/// Bytes from pairs of digits, high nibble first; an odd last digit is a high
/// nibble with low nibble 0. Digits 0-9, A-F and a-f decode; other characters
/// are not rejected but give out-of-range nibbles, of which each byte keeps
/// its low 8 bits. The result has (length + 1) / 2 bytes.
std::string HexDecode(std::string_view text);
