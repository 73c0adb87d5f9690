#pragma once

#include "platform/value/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace plat {

/// A message a page posted to a handler, as the JSON text the engine gives
/// for it, into a value; nothing when the text is no JSON. A page that posts
/// `undefined` (no text) sends null.
std::optional<Value> pageMessageFromJson(std::string_view json);

/// A native reply as the JSON text the page's promise resolves with; kinds
/// JSON lacks take their nearest form (see `json::serialize`).
std::string pageReplyToJson(const Value& reply);

}  // namespace plat
