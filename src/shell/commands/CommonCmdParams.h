#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the command-11 handlers read their params and build their replies.

/// {status, msg}.
plat::Value statusReply(bool status, const char* msg);
/// {status, msg, data}.
plat::Value dataReply(bool status, const char* msg, plat::Value data);

/// The integer under `key` when it is there and converts; a value of
/// another kind counts as missing.
std::optional<std::int64_t> integerParam(const plat::Value& params, std::string_view key);
/// The text under `key` (a number as its text), or nothing.
std::optional<std::string> textParam(const plat::Value& params, std::string_view key);
