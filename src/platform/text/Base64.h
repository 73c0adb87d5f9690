#pragma once

#include "platform/primitive/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace plat {

/// The value (0 to 63) of a character of the standard Base64 alphabet, or -1
/// for any other character, "=" included.
int base64Value(char c);

/// Standard Base64 with padding.
std::string base64Encode(const Bytes& bytes);
/// Decodes standard Base64; white space is skipped, padding optional.
/// Any other character outside the alphabet gives nothing.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace plat
