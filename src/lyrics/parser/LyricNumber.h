#pragma once

#include <cstdint>
#include <string_view>

/// The integer at the start of the text, read as the original platform read
/// text as a 32-bit number: leading blanks skipped, an optional sign, then
/// ASCII digits; 0 without digits. Values beyond the 32-bit range saturate
/// at its ends rather than wrap.
std::int32_t lyricInt32(std::string_view text);
