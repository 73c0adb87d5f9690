#pragma once

#include "platform/value/Value.h"

#include <cstdint>

/// A small type tag of stored values: 0 any other value, 1 array,
/// 2 dictionary, 4 text, 5 number (booleans included). 3 is not used.
inline std::uint32_t simpleType(const plat::Value& value) {
    if (value.isArray()) return 1;
    if (value.isDictionary()) return 2;
    if (value.isString()) return 4;
    if (value.isNumber()) return 5;
    return 0;
}
