#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <span>

/// Reads the bytes as Base64 text leniently, for server-sent data that may
/// carry line breaks or stray characters: bytes outside the alphabet are
/// skipped, the first "=" ends the text (closing a group of two or three
/// values), and an incomplete last group without "=" is dropped. A lone
/// value before "=" cannot stand for a byte: such input gives empty data.
plat::Bytes base64Decoded(std::span<const std::uint8_t> data);
