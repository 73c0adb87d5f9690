/*
 * Converts loosely typed values by switching on the type they hold. `asNSNumber` is the base of
 * the numeric conversions: the integer, float and bool forms read its result, and `asNSDate` falls
 * back on it. The dictionary getters all end in `toObjectWithKey`, which returns a matching entry,
 * converts between text and numbers, or makes an empty instance. No state is kept between calls.
 */
#include "foundation/TypeConversion.h"

#include "platform/text/DateText.h"
#include "platform/text/TextNumber.h"
#include "platform/text/Utf16.h"

#include <array>

using plat::Value;

Value asNSNumber(const Value& value) {
    switch (value.type()) {
        case Value::Type::Boolean:
        case Value::Type::Integer:
        case Value::Type::Unsigned:
        case Value::Type::Real: return value;
        // Text is parsed as an integer, so a fraction is gone before `asFloat` or `asBool` sees
        // it: "2.7" gives 2, and "0.5" gives false.
        case Value::Type::String: return Value(plat::longLongValueOf(value.stringRef()));
        case Value::Type::Date: return Value(value.toDate().secondsSince1970);
        case Value::Type::Null: return Value(0);
        default: return {};
    }
}

std::int64_t asLongLong(const Value& value) { return asNSNumber(value).toInt(); }

std::int64_t asInteger(const Value& value) { return asNSNumber(value).toInt(); }

float asFloat(const Value& value) { return static_cast<float>(asNSNumber(value).toDouble()); }

bool asBool(const Value& value) { return asNSNumber(value).toBool(); }

std::optional<std::string> asNSString(const Value& value) {
    switch (value.type()) {
        case Value::Type::Absent:
        case Value::Type::Null: return std::nullopt;
        case Value::Type::String: return value.stringRef();
        case Value::Type::Bytes: {
            const auto& bytes = value.bytes();
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            // One character per byte cannot fail: a lone byte 0xE9 is not valid UTF-8 and becomes
            // U+00E9, stored as 0xC3 0xA9.
            return plat::isValidUtf8(text) ? std::string(text) : plat::latin1ToUtf8(text);
        }
        default: return value.description();
    }
}

std::optional<plat::Date> asNSDate(const Value& value) {
    // Tried in this order, the forms with a zone first, so that text carrying a zone meets them
    // before the forms that have no place for it.
    static constexpr std::array<std::string_view, 4> kFormats = {"yyyy-MM-dd HH:mm:ss z", "yyyy/MM/dd HH:mm:ss z",
                                                                 "yyyy-MM-dd HH:mm:ss", "yyyy/MM/dd HH:mm:ss"};
    switch (value.type()) {
        case Value::Type::Absent: return std::nullopt;
        case Value::Type::Date: return value.toDate();
        case Value::Type::String:
            for (const auto format : kFormats) {
                if (auto date = plat::parseDate(value.stringRef(), format)) return date;
            }
            return std::nullopt;
        // An integer 60 gives one minute after 1970. Arrays, dictionaries and bytes have no
        // number, so they give 1970 itself and not an empty result.
        default: return plat::Date{asNSNumber(value).toDouble()};
    }
}

std::optional<plat::Bytes> asNSData(const Value& value) {
    if (value.isBytes()) return value.bytes();
    if (value.isString()) return plat::Bytes(value.stringRef().begin(), value.stringRef().end());
    return std::nullopt;
}

Value asNSArray(const Value& value) {
    // Absent passes through unwrapped, so a missing value never becomes an array of one element;
    // null is wrapped and does.
    if (value.isAbsent() || value.isArray()) return value;
    return Value(plat::Array{value});
}

// No mutable copy is made of an immutable array, unlike in asNSMutableDictionary, so callers must
// expect an absent result.
Value asNSMutableArray(const Value& value) { return value.isArray() && value.isMutable() ? value : Value(); }

Value asNSDictionary(const Value& value) { return value.isDictionary() ? value : Value(); }

Value asNSMutableDictionary(const Value& value) {
    if (!value.isDictionary()) return {};
    // Only an immutable dictionary is copied; changes to that copy do not reach `value`.
    return value.isMutable() ? value : Value::mutableDictionary(value.dictionary());
}

namespace {

bool isOfClass(const Value& value, ValueClass valueClass) {
    switch (valueClass) {
        case ValueClass::Array: return value.isArray();
        case ValueClass::Dictionary: return value.isDictionary();
        case ValueClass::String: return value.isString();
        case ValueClass::Number: return value.isNumber();
    }
    // Reached only for a number outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new enumerator is not handled.
    return false;
}

Value emptyInstance(ValueClass valueClass) {
    switch (valueClass) {
        case ValueClass::Array: return Value(plat::Array{});
        case ValueClass::Dictionary: return Value(plat::Dictionary{});
        case ValueClass::String: return Value("");
        case ValueClass::Number: return Value(0);
    }
    return {};
}

}  // namespace

Value toObjectWithKey(const Value& dictionary, std::string_view key, ValueClass valueClass) {
    if (!dictionary.isDictionary()) return {};
    // The key is taken literally; a dotted path is not followed here, unlike in the ChangeObject
    // getters.
    const Value& value = dictionary[key];
    // Tested before the conversions, so a number asked for as a number keeps its full value; only
    // the two conversions below narrow to 32 bits.
    if (isOfClass(value, valueClass)) return value;
    if (valueClass == ValueClass::Number && value.isString()) return Value(plat::intValueOf(value.stringRef()));
    if (valueClass == ValueClass::String && value.isNumber()) {
        // The cast keeps the low 32 bits: 4294967297 gives "1".
        return Value(std::to_string(static_cast<std::int32_t>(value.toInt())));
    }
    // A missing key, null and a value of the wrong class all end here, so a caller cannot tell a
    // missing number from a stored 0.
    return emptyInstance(valueClass);
}

Value toArrayWithKey(const Value& dictionary, std::string_view key) {
    return toObjectWithKey(dictionary, key, ValueClass::Array);
}

Value toDictionaryWithKey(const Value& dictionary, std::string_view key) {
    return toObjectWithKey(dictionary, key, ValueClass::Dictionary);
}

Value toStringWithKey(const Value& dictionary, std::string_view key) {
    return toObjectWithKey(dictionary, key, ValueClass::String);
}

Value toNumberWithKey(const Value& dictionary, std::string_view key) {
    return toObjectWithKey(dictionary, key, ValueClass::Number);
}
