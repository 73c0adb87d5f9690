#pragma once

#include "engine/download/SliceInfo.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Reads a slice list written as JSON: an array of objects
///   {"index": int, "offset": int, "length": int, "hash": "32 hex digits",
///    "urls": ["text", ...], "name": "text"}
/// Every field must be present with its type; integers must fit their
/// field and offsets and lengths may not be negative. Nothing else is
/// checked here (the engine checks that the slices tile the file).
/// Gives nothing on any fault, with a line saying which in `error`.
std::optional<std::vector<SliceInfo>> ParseSliceListJson(std::string_view text, std::string& error);

}  // namespace engine
