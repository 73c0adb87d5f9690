#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

/// Converts text between two encodings by their iconv names ("UTF-8",
/// "GB18030", ...). Nothing when an encoding is unknown or the text holds a
/// sequence that is invalid in the source or has no form in the target.
std::optional<std::string> convertEncoding(std::string_view text, const char* fromCode, const char* toCode);

}  // namespace plat
