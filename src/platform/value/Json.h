#pragma once

#include "platform/value/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace plat::json {

/// Parses JSON text. Objects keep their key order; integers stay integers
/// (signed unless too large for a signed 64-bit value), fractions and
/// exponents become reals, `null` the null value. Containers come out
/// immutable. Invalid text, including invalid UTF-8, gives nothing, and so
/// does nesting deeper than `kMaxNesting` (with a line on stderr).
std::optional<Value> parse(std::string_view text);

/// Why `parse` refuses the text, with the line and column where the parser
/// stopped; empty when the text is JSON.
std::string whyNotJson(std::string_view text);

/// Writes a value as JSON. Kinds that JSON lacks are written in their nearest
/// form: dates as seconds since 1970, bytes as Base64 text, objects as their
/// description; absent values as null. Invalid UTF-8 is replaced.
std::string serialize(const Value& value, bool pretty = false);

}  // namespace plat::json
