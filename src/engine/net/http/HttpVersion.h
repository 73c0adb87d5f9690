#pragma once

#include <cstdint>
#include <string_view>

namespace communicate::detail {

/// Index of the version a start line names: 0 "HTTP/1.0", 1 "HTTP/1.1", and
/// 2 for anything else (matched by prefix, in that order).
std::int32_t MatchHttpVersion(std::string_view text);

/// The text written for a version index: index 2 writes nothing, an index
/// above 2 falls back to "HTTP/1.0".
std::string_view HttpVersionText(std::int32_t index);

}  // namespace communicate::detail
