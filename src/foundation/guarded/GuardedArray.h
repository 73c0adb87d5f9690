#pragma once

#include "platform/value/Range.h"
#include "platform/value/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Array operations that answer safely whatever index, range or element they
// are given, so that loosely typed data (server replies, page parameters,
// property lists) can be walked without checks at every call. An index out of
// range reads as an absent value; an absent element is never stored; a change
// that does not fit is not made. Element subscripts (Value::operator[])
// already answer absent out of range.

/// The element, or absent when the index is not below the count.
plat::Value objectAtIndex(const plat::Array& array, std::size_t index);
/// A copy with the object appended; an absent object leaves it as it is.
plat::Array arrayByAddingObject(const plat::Array& array, const plat::Value& object);
/// The elements of the range; a range past the end is cut at the end, and
/// one that starts at or past the end gives nothing.
std::optional<plat::Array> subarrayWithRange(const plat::Array& array, plat::Range range);

/// Appends a present object.
void addObject(plat::Array& array, plat::Value object);
/// Inserts a present object at an index up to the count (inclusive).
void insertObject(plat::Array& array, plat::Value object, std::size_t index);
/// Removes the element at an index below the count.
void removeObjectAtIndex(plat::Array& array, std::size_t index);
/// Replaces the element at an index below the count with a present object.
void replaceObjectAtIndex(plat::Array& array, std::size_t index, plat::Value object);
/// Removes the elements of a range that ends within the array.
void removeObjectsInRange(plat::Array& array, plat::Range range);

// ---- ZQSafe readers, which check the element's kind as well ----

/// The element, or absent when the index is not below the count.
plat::Value objectAtIndexZQSafe(const plat::Array& array, std::size_t index);
/// A text element as it is, a number as its decimal text; "" for a null
/// element or an index out of range; nothing for any other kind.
std::optional<std::string> stringAtIndexZQSafe(const plat::Array& array, std::size_t index);
/// A number as it is, a text that is a decimal number as that number;
/// absent otherwise.
plat::Value numberAtIndexZQSafe(const plat::Array& array, std::size_t index);
/// By class name: "NSString" reads as stringAtIndexZQSafe, "NSNumber" as
/// numberAtIndexZQSafe; any other class gives the element only when it is of
/// that class (see isKindOfClass).
plat::Value objectAtIndexZQSafe(const plat::Array& array, std::size_t index, std::string_view className);

// ---- ZQSafe changes ----

inline void addObjectZQSafe(plat::Array& array, plat::Value object) { addObject(array, std::move(object)); }
inline void addObjZQSafe(plat::Array& array, plat::Value object) { addObject(array, std::move(object)); }
/// Appends a present text.
void addStringZQSafe(plat::Array& array, std::optional<std::string_view> text);
void addBoolZQSafe(plat::Array& array, bool value);
void addIntZQSafe(plat::Array& array, std::int32_t value);
void addIntegerZQSafe(plat::Array& array, std::int64_t value);
void addUnsignedIntegerZQSafe(plat::Array& array, std::uint64_t value);
void addCharZQSafe(plat::Array& array, signed char value);
void addFloatZQSafe(plat::Array& array, float value);
void addCGFloatZQSafe(plat::Array& array, double value);
inline void insertObjectZQSafe(plat::Array& array, plat::Value object, std::size_t index) {
    insertObject(array, std::move(object), index);
}
inline void removeObjectAtIndexZQSafe(plat::Array& array, std::size_t index) { removeObjectAtIndex(array, index); }
inline void replaceObjectAtIndexZQSafe(plat::Array& array, std::size_t index, plat::Value object) {
    replaceObjectAtIndex(array, index, std::move(object));
}
inline void removeObjectsInRangeZQSafe(plat::Array& array, plat::Range range) { removeObjectsInRange(array, range); }

// ---- Conveniences ----

/// The first element, descending while that is itself an array; absent for
/// an empty array at any level.
plat::Value getFirst(const plat::Array& array);

/// Calls the block with each element and its index until the block sets
/// `stop`, when the receiver is an array; does nothing for any other kind.
void safeEnumerateObjectsUsingBlock(
    const plat::Value& receiver,
    const std::function<void(const plat::Value& object, std::size_t index, bool& stop)>& block);
