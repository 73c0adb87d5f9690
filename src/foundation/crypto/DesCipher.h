#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// DES in ECB mode with PKCS#7 padding, for the small files the application
// keeps enciphered under its application key. Only the key text's first
// eight UTF-8 bytes count; a shorter key is filled with zero bytes.
// Thread contract: no state; any thread.

std::optional<plat::Bytes> DESEncrypt(std::span<const std::uint8_t> data, std::string_view key);
/// Nothing for a wrong key or damaged data (in the usual case the padding
/// check catches both).
std::optional<plat::Bytes> DESDecrypt(std::span<const std::uint8_t> data, std::string_view key);
