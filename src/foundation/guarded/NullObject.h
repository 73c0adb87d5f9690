#pragma once

#include "platform/value/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a loosely typed value answers when code treats it as text, which it
// often is in server replies and page parameters. Text answers as text; the
// null value, which replies put where text was expected, gives fixed answers;
// any kind that has no such answer gives nothing (0, false, empty).
// A dictionary lookup on any kind is Value::operator[], which already
// answers absent.

/// Text: its length in UTF-16 code units; bytes: their count; else 0.
std::size_t length(const plat::Value& value);
/// Numbers convert; text is read from its start; else 0.
std::int64_t integerValue(const plat::Value& value);
float floatValue(const plat::Value& value);
bool boolValue(const plat::Value& value);
/// The value's description; the null value describes itself as "0(NSNull)".
std::string description(const plat::Value& value);
/// Text split at each occurrence of the separator (an empty separator
/// splits nothing); any other kind gives no parts.
std::vector<std::string> componentsSeparatedByString(const plat::Value& value, std::string_view separator);
/// The path that a non-empty text without NUL characters names; else nothing.
std::optional<std::string> getFileSystemRepresentation(const plat::Value& value);
