#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Conversions of loosely typed values (page parameters, server replies,
// stored files) into the type a caller wants. None of them fails: a value
// that does not fit gives nothing, 0, false or an empty instance. An absent
// receiver gives nothing, false or 0.

// ---- Object converters ----

/// Numbers as they are; text as its leading 64-bit integer (0 when it does
/// not begin with one); a date as its seconds since 1970; null as 0;
/// anything else absent.
plat::Value asNSNumber(const plat::Value& value);
std::int64_t asLongLong(const plat::Value& value);
std::int64_t asInteger(const plat::Value& value);
float asFloat(const plat::Value& value);
bool asBool(const plat::Value& value);

/// Text as it is; bytes decoded as UTF-8, or one character per byte when
/// they are not UTF-8; null gives nothing; anything else its description.
std::optional<std::string> asNSString(const plat::Value& value);

/// A date as it is; text read in GMT by the first of "yyyy-MM-dd HH:mm:ss z",
/// "yyyy/MM/dd HH:mm:ss z", "yyyy-MM-dd HH:mm:ss" and "yyyy/MM/dd HH:mm:ss"
/// that fits (nothing when none does); anything else the date asNSNumber
/// seconds after 1970, or 1970 itself when it has no number.
std::optional<plat::Date> asNSDate(const plat::Value& value);

/// Text as its UTF-8 bytes; bytes as they are; anything else nothing.
std::optional<plat::Bytes> asNSData(const plat::Value& value);

/// An array as it is; anything else an array holding it.
plat::Value asNSArray(const plat::Value& value);
/// A mutable array as it is; anything else, an immutable array too, absent.
plat::Value asNSMutableArray(const plat::Value& value);
/// A dictionary as it is; anything else absent.
plat::Value asNSDictionary(const plat::Value& value);
/// A mutable dictionary as it is; an immutable one as a mutable copy.
plat::Value asNSMutableDictionary(const plat::Value& value);

// ---- Dictionary getters that never give nothing ----

enum class ValueClass { Array, Dictionary, String, Number };

/// The value under `key` when it is of the class. Text asked for as a number
/// gives its 32-bit integer; a number asked for as text gives the text of its
/// 32-bit integer ("%d"); anything else a new empty instance (number 0).
/// Absent when the receiver is not a dictionary.
plat::Value toObjectWithKey(const plat::Value& dictionary, std::string_view key, ValueClass valueClass);
plat::Value toArrayWithKey(const plat::Value& dictionary, std::string_view key);
plat::Value toDictionaryWithKey(const plat::Value& dictionary, std::string_view key);
plat::Value toStringWithKey(const plat::Value& dictionary, std::string_view key);
plat::Value toNumberWithKey(const plat::Value& dictionary, std::string_view key);
