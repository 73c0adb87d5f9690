#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Dictionary getters with a found flag, through which page-command handlers
// read their parameters. Each looks `key` up as a plain key first and then as
// a dotted key path ("a.b" reaches b inside the dictionary a). They return
// whether a value (the null value included) was found, and write the
// out-parameter, when one is given, only when the value converts.

/// Numbers and text convert (text by its leading characters: Y, y, T, t or 1-9).
bool boolWithKey(const plat::Value& dictionary, std::string_view key, bool* result);
/// Numbers and text convert.
bool integerWithKey(const plat::Value& dictionary, std::string_view key, std::int64_t* result);
/// Only numbers convert.
bool unsignedIntegerWithKey(const plat::Value& dictionary, std::string_view key, std::uint64_t* result);
bool floatWithKey(const plat::Value& dictionary, std::string_view key, float* result);
bool doubleWithKey(const plat::Value& dictionary, std::string_view key, double* result);
/// A number gives its text, text itself; any other value leaves `result` as it was.
bool stringWithKey(const plat::Value& dictionary, std::string_view key, std::optional<std::string>* result);

/// The value when it is an array, a dictionary or a number; absent otherwise.
plat::Value arrayWithKey(const plat::Value& dictionary, std::string_view key);
plat::Value dictionaryWithKey(const plat::Value& dictionary, std::string_view key);
plat::Value numberWithKey(const plat::Value& dictionary, std::string_view key);
