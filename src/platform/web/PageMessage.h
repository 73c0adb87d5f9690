#pragma once

#include "platform/value/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

/// A page's message is outside input: larger or deeper ones are dropped.
inline constexpr std::size_t kMaxPageMessageBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxPageMessageNesting = 64;

/// A message a page posted to a handler, as the JSON text the engine gives
/// for it, into a value; nothing when the text is no JSON, is larger than
/// `kMaxPageMessageBytes` or nests deeper than `kMaxPageMessageNesting`. A
/// page that posts `undefined` (no text) sends null.
std::optional<Value> pageMessageFromJson(std::string_view json);

/// A native reply as the JSON text the page's promise resolves with; kinds
/// JSON lacks take their nearest form (see `json::serialize`).
std::string pageReplyToJson(const Value& reply);

}  // namespace plat
