#pragma once

#include <cstdint>
#include <span>
#include <string>

/// Two hexadecimal digits per byte, in byte order.
std::string lowerHex(std::span<const std::uint8_t> bytes);
std::string upperHex(std::span<const std::uint8_t> bytes);
