#pragma once

#include "platform/value/Value.h"

#include <optional>
#include <string>

/// The text a request parameter is sent as: a text as it is, a number as its
/// decimal description (a boolean as 0 or 1), an array or dictionary as its
/// compact JSON; nothing for any other kind, and the parameter is then left out.
std::optional<std::string> parameterText(const plat::Value& value);
