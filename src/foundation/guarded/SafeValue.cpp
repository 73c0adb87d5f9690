/*
 * Gives the strict readings that typed getters need from loosely typed values. Text becomes a
 * number in two steps: isDecimal checks its whole shape, then decimalNumberOf tries a 64-bit
 * integer and after that a real. The remaining functions choose by the value's kind and give
 * nothing, or false, when it does not fit.
 */
#include "foundation/guarded/SafeValue.h"

#include <charconv>
#include <cstdint>

using plat::Value;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]? digits (. digits)?  or  [+-]? . digits
bool isDecimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t integerStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    const bool hasInteger = i > integerStart;
    // No dot follows, so the text is a number only if it had digits: "12" passes, while "" and "+"
    // fail here.
    if (i == text.size()) return hasInteger;
    if (text[i] != '.') return false;
    const std::size_t fractionStart = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    // At least one digit must follow the dot, so ".5" passes and "5." fails.
    return i == text.size() && i > fractionStart;
}

}  // namespace

Value decimalNumberOf(std::string_view text) {
    if (!isDecimal(text)) return {};
    // from_chars takes no leading '+'.
    if (text.front() == '+') text.remove_prefix(1);
    const char* const end = text.data() + text.size();
    std::int64_t integer = 0;
    // Both checks matter: "12.5" parses as 12 but stops before the end, and a number beyond 64
    // bits sets an error. Either case goes on to the real, which may round a large number.
    if (const auto result = std::from_chars(text.data(), end, integer); result.ec == std::errc{} && result.ptr == end) {
        return Value(integer);
    }
    double real = 0;
    const auto result = std::from_chars(text.data(), end, real, std::chars_format::fixed);
    if (result.ec != std::errc{} || result.ptr != end) return {};
    return Value(real);
}

std::optional<std::string> textOrNumberText(const Value& value) {
    if (value.isString()) return value.stringRef();
    if (value.isNumber()) return value.description();
    return std::nullopt;
}

Value numberOrDecimalText(const Value& value) {
    if (value.isNumber()) return value;
    if (value.isString()) return decimalNumberOf(value.stringRef());
    return {};
}

bool isKindOfClass(const Value& value, std::string_view className) {
    // The null value counts as an object here, since only an absent value is refused.
    if (className == "NSObject") return !value.isAbsent();
    if (className == "NSString") return value.isString();
    if (className == "NSNumber") return value.isNumber();
    if (className == "NSArray") return value.isArray();
    if (className == "NSMutableArray") return value.isArray() && value.isMutable();
    if (className == "NSDictionary") return value.isDictionary();
    if (className == "NSMutableDictionary") return value.isDictionary() && value.isMutable();
    if (className == "NSData") return value.isBytes();
    if (className == "NSDate") return value.isDate();
    if (className == "NSNull") return value.isNull();
    return false;
}
