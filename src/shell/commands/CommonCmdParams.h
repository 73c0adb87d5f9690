#pragma once

#include "foundation/ChangeObject.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// How the command-11 rows read their parameters.

/// The integer under `key` when it is there and converts; a value of
/// another kind counts as missing.
inline std::optional<std::int64_t> integerParam(const plat::Value& params, std::string_view key) {
    // The getter leaves its out-argument alone when the value does not
    // convert: two different starting values tell that case apart.
    std::int64_t low = std::numeric_limits<std::int64_t>::min();
    std::int64_t high = std::numeric_limits<std::int64_t>::max();
    integerWithKey(params, key, &low);
    integerWithKey(params, key, &high);
    if (low != high) return std::nullopt;
    return low;
}

inline std::optional<std::string> textParam(const plat::Value& params, std::string_view key) {
    std::optional<std::string> text;
    stringWithKey(params, key, &text);
    return text;
}

inline plat::Value statusReply(bool status, const char* msg) { return plat::Value{{"status", status}, {"msg", msg}}; }
