/*
 * Builds, changes and reads dictionaries whose keys and values may be missing. The readers fetch
 * through one helper that turns both a missing key and a null value into absent, then convert or
 * filter by kind; the numeric ones share an integer and a real conversion and narrow the result to
 * their own type. Writing is different: there null counts as a value and is stored, so a null that
 * was set reads back as absent.
 */
#include "foundation/guarded/GuardedDictionary.h"

#include "foundation/guarded/SafeValue.h"
#include "platform/text/TextNumber.h"

#include <algorithm>

using plat::Dictionary;
using plat::Value;

namespace {

// Builds from the pairs; `stopAtGap` ends at the first incomplete pair
// instead of skipping it.
Dictionary fromPairs(std::span<const Value> objects, std::span<const std::optional<std::string>> keys, bool stopAtGap) {
    Dictionary dictionary;
    const std::size_t count = std::min(objects.size(), keys.size());
    for (std::size_t i = 0; i < count; ++i) {
        // With objects 1, absent, 3 and keys a, b, c, skipping gives a and c, while stopping gives
        // a alone. A null object does not count as a gap.
        if (objects[i].isAbsent() || !keys[i]) {
            if (stopAtGap) break;
            continue;
        }
        dictionary.set(*keys[i], objects[i]);
    }
    return dictionary;
}

// The value under the key, with null read as absent.
Value present(const Dictionary& dictionary, std::string_view key) {
    // The lookup gives a null pointer for a missing key, so the pointer is tested before the value
    // it points to.
    const Value* value = dictionary.find(key);
    return value && !value->isNull() ? *value : Value();
}

// A number's or a text's integer value.
std::int64_t integerOf(const Value& value) {
    // The result is a full 64-bit value; readers of narrower types cut it themselves. Arrays,
    // dictionaries and absent values fall through to 0.
    if (value.isNumber()) return value.toInt();
    if (value.isString()) return plat::longLongValueOf(value.stringRef());
    return 0;
}

// Kept apart from integerOf so that fractions survive: 2.5 could not pass through a 64-bit integer
// whole.
double realOf(const Value& value) {
    if (value.isNumber()) return value.toDouble();
    if (value.isString()) return plat::doubleValueOf(value.stringRef());
    return 0;
}

}  // namespace

std::optional<Dictionary> dictionaryWithObject(const Value& object, std::optional<std::string_view> key) {
    // Answers nullopt, not an empty dictionary, so the caller can tell that the pair was refused.
    if (object.isAbsent() || !key) return std::nullopt;
    Dictionary dictionary;
    dictionary.set(std::string(*key), object);
    return dictionary;
}

Dictionary dictionaryWithObjects(std::span<const Value> objects, std::span<const std::optional<std::string>> keys) {
    return fromPairs(objects, keys, false);
}

Dictionary initWithObjects(std::span<const Value> objects, std::span<const std::optional<std::string>> keys) {
    return fromPairs(objects, keys, true);
}

void setObject(Dictionary& dictionary, Value object, std::optional<std::string_view> key) {
    // An absent object leaves any value already under the key in place; it does not remove it.
    if (!object.isAbsent() && key) dictionary.set(std::string(*key), std::move(object));
}

void removeObjectForKey(Dictionary& dictionary, std::optional<std::string_view> key) {
    if (key) dictionary.erase(*key);
}

Value objectForKeyZQSafe(const Dictionary& dictionary, std::string_view key) { return present(dictionary, key); }

std::optional<std::string> stringForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    // A missing or null entry gives nullopt here, where stringAtIndexZQSafe gives "" for an array
    // element.
    return textOrNumberText(present(dictionary, key));
}

Value numberForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    return numberOrDecimalText(present(dictionary, key));
}

Value arrayForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    Value value = present(dictionary, key);
    return value.isArray() ? value : Value();
}

Value dictionaryForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    Value value = present(dictionary, key);
    return value.isDictionary() ? value : Value();
}

Value mutArrayForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    Value value = present(dictionary, key);
    if (!value.isArray()) return {};
    // A copy made here is not put back into the dictionary, so changes to it are lost unless the
    // caller stores it with setObject.
    return value.isMutable() ? value : Value::mutableArray(value.array());
}

Value mutDictionaryForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    Value value = present(dictionary, key);
    if (!value.isDictionary()) return {};
    return value.isMutable() ? value : Value::mutableDictionary(value.dictionary());
}

Value objectForKeyZQSafe(const Dictionary& dictionary, std::string_view key, std::string_view className) {
    // These names are handled before the plain class test because their readers convert: a number
    // 12 asked for as "NSString" gives "12", and an immutable array asked for as "NSMutableArray"
    // gives a mutable copy where a class test could only accept or refuse.
    if (className == "NSString") {
        auto text = stringForKeyZQSafe(dictionary, key);
        return text ? Value(std::move(*text)) : Value();
    }
    if (className == "NSNumber") return numberForKeyZQSafe(dictionary, key);
    if (className == "NSArray") return arrayForKeyZQSafe(dictionary, key);
    if (className == "NSMutableArray") return mutArrayForKeyZQSafe(dictionary, key);
    if (className == "NSDictionary") return dictionaryForKeyZQSafe(dictionary, key);
    if (className == "NSMutableDictionary") return mutDictionaryForKeyZQSafe(dictionary, key);
    Value value = present(dictionary, key);
    // No conversion happens for other classes, and an absent value ends as absent on either
    // branch.
    return isKindOfClass(value, className) ? value : Value();
}

std::int64_t integerForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    return integerOf(present(dictionary, key));
}

std::uint64_t unsignedIntegerForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    const Value value = present(dictionary, key);
    // A number is read as unsigned directly, which leaves room for values above the signed 64-bit
    // maximum. A text goes through the signed reader and is then converted, so "-1" becomes
    // 18446744073709551615.
    return value.isNumber() ? value.toUInt() : static_cast<std::uint64_t>(integerOf(value));
}

std::int32_t int32ForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    const Value value = present(dictionary, key);
    // A text reads as a 32-bit integer would: saturated, not cut.
    if (value.isString()) return plat::intValueOf(value.stringRef());
    // A number keeps its low 32 bits, unlike a text: 4294967297 gives 1.
    return static_cast<std::int32_t>(integerOf(value));
}

std::int64_t int64ForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    return integerOf(present(dictionary, key));
}

signed char charForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    // Numbers and texts alike keep their low 8 bits, read as signed: 300 gives 44 and 200 gives
    // -56.
    return static_cast<signed char>(integerOf(present(dictionary, key)));
}

bool boolForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    const Value value = present(dictionary, key);
    // A text has its own truth rule and is not first turned into an integer; other kinds, absent
    // included, are left to toBool.
    if (value.isString()) return plat::boolValueOf(value.stringRef());
    return value.toBool();
}

float floatForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    // The value is read as a double and then rounded to float, so large integers lose precision:
    // 16777217 gives 16777216.
    return static_cast<float>(realOf(present(dictionary, key)));
}

double doubleForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    return realOf(present(dictionary, key));
}

std::int16_t int16ForKeyZQSafe(const Dictionary& dictionary, std::string_view key) {
    // The kept bits are read as signed, so 70000 gives 4464 and 40000 gives -25536.
    return static_cast<std::int16_t>(integerOf(present(dictionary, key)));
}
