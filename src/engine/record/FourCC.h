#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// A four-character code as a 32-bit integer whose bytes, lowest first, are
/// the code's characters: fourcc("none") == 0x656E6F6E.
constexpr std::uint32_t fourcc(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

}  // namespace PlimoPlayer
