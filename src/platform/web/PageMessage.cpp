#include "platform/web/PageMessage.h"

#include "platform/value/Json.h"

namespace plat {

std::optional<Value> pageMessageFromJson(std::string_view json) {
    if (json.empty()) return Value::null();
    return json::parse(json);
}

std::string pageReplyToJson(const Value& reply) { return json::serialize(reply); }

}  // namespace plat
