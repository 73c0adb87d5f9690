#pragma once

#include <cstdint>
#include <string_view>

namespace plat {

// Numbers read from the start of a text the way the original platform's
// strings read them: leading white space is skipped, a sign is allowed, the
// longest decimal prefix is taken and the rest ignored; a text that does not
// begin with a number reads as 0. Integers saturate at their type's limits.

std::int32_t intValueOf(std::string_view text);
std::int64_t longLongValueOf(std::string_view text);
double doubleValueOf(std::string_view text);
/// True when the text (after white space, a sign and leading zeros) begins
/// with 'Y', 'y', 'T', 't' or a digit 1 to 9.
bool boolValueOf(std::string_view text);

}  // namespace plat
