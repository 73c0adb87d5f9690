#pragma once

#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// JSON to and from data, texts and collections. Failures come back as an
// error through the out-argument, which, when given, is set on every call:
// to the error, or to nothing on success.

/// The JSON value of the data when it is a dictionary; absent otherwise.
/// Data that is not JSON sets the parse error; JSON of another kind sets none.
plat::Value toDictionaryWithError(std::span<const std::uint8_t> data, std::optional<plat::Error>* error);
/// Compact JSON of the dictionary. A value that JSON cannot hold (bytes,
/// dates, native objects, numbers that are not finite) gives nothing and an
/// error.
std::optional<plat::Bytes> toDataWithError(const plat::Dictionary& dictionary, std::optional<plat::Error>* error);
/// The JSON value of the data, of whatever kind. No data gives the error
/// "NSDictionary_JSONExtensionsDomain" -1 "inJSON must not nil".
plat::Value dictionaryWithJSONData(std::optional<std::span<const std::uint8_t>> data,
                                   std::optional<plat::Error>* error);
/// dictionaryWithJSONData of the text's UTF-8 bytes, with the same error for
/// no text.
plat::Value dictionaryWithJSONString(std::optional<std::string_view> text, std::optional<plat::Error>* error);

/// Compact JSON of an array or dictionary. Kinds that JSON lacks are written
/// in their nearest form (see plat::json::serialize).
std::string JSONString2(const plat::Value& collection);
plat::Bytes JSONData2(const plat::Value& collection);
