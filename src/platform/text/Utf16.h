#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// Lengths and ranges that pages and stored data count in UTF-16 code units,
// as the original platform's strings did. Text itself stays UTF-8.
// Malformed UTF-8 and lone surrogates become U+FFFD.

std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

/// Number of UTF-16 code units the text takes.
std::size_t utf16Length(std::string_view utf8);

/// The UTF-8 text of the UTF-16 range [location, location + length), clamped
/// to the text. A surrogate pair cut by the range becomes U+FFFD.
std::string utf16Substring(std::string_view utf8, std::size_t location, std::size_t length);

bool isValidUtf8(std::string_view text);

/// Each byte taken as one character (U+0000 to U+00FF), for bytes that are not
/// UTF-8 but must still become text.
std::string latin1ToUtf8(std::string_view bytes);

}  // namespace plat
