/*
 * Looks parameters up in a loosely typed dictionary and turns them into C++ types. The getters
 * with an out-parameter go through `read`, which finds the value with `lookUp` and hands it to a
 * small conversion lambda; the array, dictionary and number getters call `lookUp` themselves and
 * only check the type. A true result means that something was found, not that it converted, so
 * callers need a default in their variable before the call.
 */
#include "foundation/ChangeObject.h"

#include "platform/text/TextNumber.h"

using plat::Value;

namespace {

// One static value lets `lookUp` return a reference even when the receiver is no dictionary; a
// local would dangle.
const Value& absent() {
    static const Value none;
    return none;
}

// A dotted path walks nested dictionaries; any other step reaches nothing.
const Value& valueForKeyPath(const Value& dictionary, std::string_view path) {
    const Value* current = &dictionary;
    for (;;) {
        const auto dot = path.find('.');
        // For "a.b" the first pass finds the dot at 1 and steps into a, then two characters are
        // dropped; the second pass finds no dot, so the substring up to npos is all of "b".
        current = &(*current)[path.substr(0, dot)];
        if (dot == std::string_view::npos || current->isAbsent()) return *current;
        path.remove_prefix(dot + 1);
    }
}

const Value& lookUp(const Value& dictionary, std::string_view key) {
    if (!dictionary.isDictionary()) return absent();
    // The plain key wins over the path: with {"a.b": 1, "a": {"b": 2}} the key "a.b" gives 1.
    const Value& direct = dictionary[key];
    if (!direct.isAbsent()) return direct;
    return valueForKeyPath(dictionary, key);
}

// Reads a found value into `result` through `convert`, which answers nothing
// for values that do not convert.
template <class T, class Convert>
bool read(const Value& dictionary, std::string_view key, T* result, Convert convert) {
    const Value& value = lookUp(dictionary, key);
    if (value.isAbsent()) return false;
    if (result) {
        // A value that does not convert leaves `*result` untouched while the call still returns
        // true, as for an array read as an integer.
        if (const std::optional<T> converted = convert(value)) *result = *converted;
    }
    return true;
}

}  // namespace

bool boolWithKey(const Value& dictionary, std::string_view key, bool* result) {
    return read(dictionary, key, result, [](const Value& v) -> std::optional<bool> {
        if (v.isNumber()) return v.toBool();
        if (v.isString()) return plat::boolValueOf(v.stringRef());
        return std::nullopt;
    });
}

bool integerWithKey(const Value& dictionary, std::string_view key, std::int64_t* result) {
    return read(dictionary, key, result, [](const Value& v) -> std::optional<std::int64_t> {
        if (v.isNumber()) return v.toInt();
        if (v.isString()) return plat::longLongValueOf(v.stringRef());
        return std::nullopt;
    });
}

bool unsignedIntegerWithKey(const Value& dictionary, std::string_view key, std::uint64_t* result) {
    return read(dictionary, key, result, [](const Value& v) -> std::optional<std::uint64_t> {
        // Text is not converted here, unlike in integerWithKey: for "5" the call returns true and
        // `result` keeps its old value.
        if (v.isNumber()) return v.toUInt();
        return std::nullopt;
    });
}

bool floatWithKey(const Value& dictionary, std::string_view key, float* result) {
    return read(dictionary, key, result, [](const Value& v) -> std::optional<float> {
        // Narrowing rounds to the nearest float: 16777217 arrives as 16777216.
        if (v.isNumber()) return static_cast<float>(v.toDouble());
        if (v.isString()) return static_cast<float>(plat::doubleValueOf(v.stringRef()));
        return std::nullopt;
    });
}

bool doubleWithKey(const Value& dictionary, std::string_view key, double* result) {
    return read(dictionary, key, result, [](const Value& v) -> std::optional<double> {
        if (v.isNumber()) return v.toDouble();
        if (v.isString()) return plat::doubleValueOf(v.stringRef());
        return std::nullopt;
    });
}

bool stringWithKey(const Value& dictionary, std::string_view key, std::optional<std::string>* result) {
    // The outer optional tells `read` whether the value converted; the inner one is the type of
    // the out-parameter itself.
    return read(dictionary, key, result, [](const Value& v) -> std::optional<std::optional<std::string>> {
        if (v.isNumber()) return v.description();
        if (v.isString()) return v.stringRef();
        return std::nullopt;
    });
}

Value arrayWithKey(const Value& dictionary, std::string_view key) {
    const Value& value = lookUp(dictionary, key);
    // A value of another type gives the same absent result as a missing key, so callers cannot
    // tell the two apart.
    return value.isArray() ? value : Value();
}

Value dictionaryWithKey(const Value& dictionary, std::string_view key) {
    const Value& value = lookUp(dictionary, key);
    return value.isDictionary() ? value : Value();
}

Value numberWithKey(const Value& dictionary, std::string_view key) {
    const Value& value = lookUp(dictionary, key);
    return value.isNumber() ? value : Value();
}
