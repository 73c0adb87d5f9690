/*
 * Converts between page JSON and values, with limits on incoming text.
 */
#include "platform/web/PageMessage.h"

#include "platform/value/Json.h"

#include <algorithm>

namespace plat {

namespace {

/// Levels of containers: a scalar is 0, an empty list or dictionary 1.
std::size_t nestingDepth(const Value& value) {
    std::size_t deepest = 0;
    if (value.isArray()) {
        for (const auto& element : value.array()) deepest = std::max(deepest, nestingDepth(element));
    } else if (value.isDictionary()) {
        for (const auto& [key, element] : value.dictionary()) deepest = std::max(deepest, nestingDepth(element));
    } else {
        return 0;
    }
    // Counts this container itself: [[1]] gives 0 for the 1, 1 for the inner list and 2 for the
    // outer.
    return deepest + 1;
}

}  // namespace

std::optional<Value> pageMessageFromJson(std::string_view json) {
    if (json.empty()) return Value::null();
    // Checked before parsing, so oversized text costs no parse.
    if (json.size() > kMaxPageMessageBytes) return std::nullopt;
    auto message = json::parse(json);
    // Depth 64 passes and 65 is dropped; a failed parse skips this and returns empty.
    if (message && nestingDepth(*message) > kMaxPageMessageNesting) return std::nullopt;
    return message;
}

std::string pageReplyToJson(const Value& reply) { return json::serialize(reply); }

}  // namespace plat
