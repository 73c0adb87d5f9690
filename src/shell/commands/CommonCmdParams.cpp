#include "shell/commands/CommonCmdParams.h"

#include "foundation/ChangeObject.h"

#include <limits>

using plat::Value;

Value statusReply(bool status, const char* msg) { return Value{{"status", status}, {"msg", msg}}; }

Value dataReply(bool status, const char* msg, Value data) {
    return Value{{"status", status}, {"msg", msg}, {"data", std::move(data)}};
}

std::optional<std::int64_t> integerParam(const Value& params, std::string_view key) {
    // The getter leaves its out-argument alone when the value does not
    // convert: two different starting values tell that case apart.
    std::int64_t low = std::numeric_limits<std::int64_t>::min();
    std::int64_t high = std::numeric_limits<std::int64_t>::max();
    integerWithKey(params, key, &low);
    integerWithKey(params, key, &high);
    if (low != high) return std::nullopt;
    return low;
}

std::optional<std::string> textParam(const Value& params, std::string_view key) {
    std::optional<std::string> text;
    stringWithKey(params, key, &text);
    return text;
}
