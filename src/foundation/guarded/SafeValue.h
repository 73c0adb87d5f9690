#pragma once

#include "platform/value/Value.h"

#include <optional>
#include <string>
#include <string_view>

// Readings shared by the ZQSafe getters of arrays and dictionaries.

/// A text that is wholly a decimal number ("12", "-3", "+0.5", ".5") as a
/// number: an integer when it has no fraction and fits 64 bits, else a real.
/// Nothing for any other text, white space included.
plat::Value decimalNumberOf(std::string_view text);

/// Text as it is, a number as its decimal text, anything else nothing.
std::optional<std::string> textOrNumberText(const plat::Value& value);

/// Text parsed by decimalNumberOf, a number as it is, anything else nothing.
plat::Value numberOrDecimalText(const plat::Value& value);

/// Whether the value is of the kind a class name stands for: "NSString",
/// "NSNumber", "NSArray", "NSMutableArray", "NSDictionary",
/// "NSMutableDictionary", "NSData", "NSDate", "NSNull", or "NSObject" for any
/// present value. Other names match nothing; native objects are reached
/// through Value::objectAs.
bool isKindOfClass(const plat::Value& value, std::string_view className);
