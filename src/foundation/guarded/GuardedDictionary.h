#pragma once

#include "platform/value/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Dictionary operations that answer safely whatever they are given. A key is
// missing when it is nothing; a value is missing when it is absent (the null
// value is present). Pairs with a missing key or value are never stored.

/// A one-pair dictionary, or nothing unless both are present.
std::optional<plat::Dictionary> dictionaryWithObject(const plat::Value& object, std::optional<std::string_view> key);
/// The pairs of the two lists, position by position up to the shorter list;
/// pairs with a missing key or value are dropped, the others kept (the form
/// that dictionary literals take).
plat::Dictionary dictionaryWithObjects(std::span<const plat::Value> objects,
                                       std::span<const std::optional<std::string>> keys);
/// The same pairs, but the first pair with a missing key or value ends the
/// dictionary: only the leading run of complete pairs is kept.
plat::Dictionary initWithObjects(std::span<const plat::Value> objects,
                                 std::span<const std::optional<std::string>> keys);

/// Sets the value only when both are present.
void setObject(plat::Dictionary& dictionary, plat::Value object, std::optional<std::string_view> key);
/// Removes the value of a present key.
void removeObjectForKey(plat::Dictionary& dictionary, std::optional<std::string_view> key);

// ---- ZQSafe readers; a null value counts as absent in all of them ----

/// The value, or absent.
plat::Value objectForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
/// A text as it is, a number as its decimal text, anything else nothing.
std::optional<std::string> stringForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
/// A number as it is, a text that is a decimal number as that number;
/// absent otherwise.
plat::Value numberForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
/// An array (or dictionary), mutable or not, as it is; absent otherwise.
plat::Value arrayForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
plat::Value dictionaryForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
/// A mutable array (or dictionary) as it is, an immutable one as a mutable
/// copy; absent otherwise.
plat::Value mutArrayForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
plat::Value mutDictionaryForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
/// By class name: "NSString", "NSNumber", "NSArray", "NSMutableArray",
/// "NSDictionary" and "NSMutableDictionary" read as the six readers above;
/// any other class gives the value only when it is of that class (see
/// isKindOfClass).
plat::Value objectForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key, std::string_view className);

// A number converted to the type, or a text read as a number of that type;
// 0 (false) for anything else.
std::int64_t integerForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
std::uint64_t unsignedIntegerForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
std::int32_t int32ForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
std::int64_t int64ForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
signed char charForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
bool boolForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
float floatForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
double doubleForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
/// A number's integer value, or a text's, cut to its low 16 bits.
std::int16_t int16ForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key);
inline std::int16_t shortForKeyZQSafe(const plat::Dictionary& dictionary, std::string_view key) {
    return int16ForKeyZQSafe(dictionary, key);
}

// ---- ZQSafe makers and changes ----

inline std::optional<plat::Dictionary> dictionaryWithObjectZQSafe(const plat::Value& object,
                                                                  std::optional<std::string_view> key) {
    return dictionaryWithObject(object, key);
}
inline plat::Dictionary dictionaryWithObjectsZQSafe(std::span<const plat::Value> objects,
                                                    std::span<const std::optional<std::string>> keys) {
    return dictionaryWithObjects(objects, keys);
}
inline plat::Dictionary initWithObjectsZQSafe(std::span<const plat::Value> objects,
                                              std::span<const std::optional<std::string>> keys) {
    return initWithObjects(objects, keys);
}
inline void setObjectZQSafe(plat::Dictionary& dictionary, plat::Value object, std::optional<std::string_view> key) {
    setObject(dictionary, std::move(object), key);
}
inline void removeObjectForKeyZQSafe(plat::Dictionary& dictionary, std::optional<std::string_view> key) {
    removeObjectForKey(dictionary, key);
}
