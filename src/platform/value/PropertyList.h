#pragma once

#include "platform/value/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace plat::plist {

enum class Format { Xml, Binary };

/// Parses an XML or binary property list (the format is told from its first
/// bytes). Containers come out immutable. Damaged data gives nothing, and so
/// does nesting deeper than `kMaxNesting` (with a line on stderr) or a binary
/// list that refers to one array or dictionary more than once.
std::optional<Value> parse(std::string_view data);

/// Whether a property list can hold the value: no null, absent value or
/// native object anywhere in it, no unsigned integer above the signed 64-bit
/// range, no text or key with a NUL in it, and no date more than 2^31
/// seconds from 2001.
bool canHold(const Value& value);

/// Writes a value as a property list. A value that a property list cannot
/// hold (see `canHold`) gives nothing rather than a silently different file,
/// and so does text that is not UTF-8 in the binary format, whose reader
/// would refuse it.
std::optional<std::string> serialize(const Value& value, Format format);

}  // namespace plat::plist
