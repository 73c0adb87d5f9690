/*
 * Reads and changes value arrays with the index, range and element tested before the array is
 * touched, so a request that does not fit ends as an absent value, nullopt or an unchanged array.
 * The typed readers fetch through objectAtIndex and then convert or filter what it gave. Absent is
 * the marker for "no element"; a null value is an ordinary element and can be stored.
 */
#include "foundation/guarded/GuardedArray.h"

#include "foundation/guarded/SafeValue.h"

using plat::Array;
using plat::Range;
using plat::Value;

Value objectAtIndex(const Array& array, std::size_t index) { return index < array.size() ? array[index] : Value(); }

Array arrayByAddingObject(const Array& array, const Value& object) {
    Array result = array;
    addObject(result, object);
    return result;
}

std::optional<Array> subarrayWithRange(const Array& array, Range range) {
    if (!plat::rangeFits(range, array.size())) {
        // This test must precede the subtraction, which is unsigned and would wrap for a start
        // beyond the end. With 5 elements, location 3 and length 4, the length is cut to 2.
        if (range.location >= array.size()) return std::nullopt;
        range.length = array.size() - range.location;
    }
    const auto first = array.begin() + static_cast<std::ptrdiff_t>(range.location);
    return Array(first, first + static_cast<std::ptrdiff_t>(range.length));
}

void addObject(Array& array, Value object) {
    if (!object.isAbsent()) array.push_back(std::move(object));
}

void insertObject(Array& array, Value object, std::size_t index) {
    // An index equal to the count is accepted and appends, as inserting at end() is valid.
    if (object.isAbsent() || index > array.size()) return;
    array.insert(array.begin() + static_cast<std::ptrdiff_t>(index), std::move(object));
}

void removeObjectAtIndex(Array& array, std::size_t index) {
    if (index < array.size()) array.erase(array.begin() + static_cast<std::ptrdiff_t>(index));
}

void replaceObjectAtIndex(Array& array, std::size_t index, Value object) {
    if (index < array.size() && !object.isAbsent()) array[index] = std::move(object);
}

void removeObjectsInRange(Array& array, Range range) {
    // Unlike subarrayWithRange, a range that runs past the end is refused whole, not cut: with 5
    // elements, location 3 and length 4 remove nothing.
    if (!plat::rangeFits(range, array.size())) return;
    const auto first = array.begin() + static_cast<std::ptrdiff_t>(range.location);
    array.erase(first, first + static_cast<std::ptrdiff_t>(range.length));
}

Value objectAtIndexZQSafe(const Array& array, std::size_t index) { return objectAtIndex(array, index); }

std::optional<std::string> stringAtIndexZQSafe(const Array& array, std::size_t index) {
    const Value element = objectAtIndex(array, index);
    // Null and out of range give "", so nullopt is left to mean an element of another kind.
    if (element.isAbsent() || element.isNull()) return "";
    return textOrNumberText(element);
}

Value numberAtIndexZQSafe(const Array& array, std::size_t index) {
    return numberOrDecimalText(objectAtIndex(array, index));
}

Value objectAtIndexZQSafe(const Array& array, std::size_t index, std::string_view className) {
    // Through this branch an index out of range gives a present empty text, whereas the other
    // class names give absent.
    if (className == "NSString") {
        auto text = stringAtIndexZQSafe(array, index);
        return text ? Value(std::move(*text)) : Value();
    }
    if (className == "NSNumber") return numberAtIndexZQSafe(array, index);
    Value element = objectAtIndex(array, index);
    return isKindOfClass(element, className) ? element : Value();
}

void addStringZQSafe(Array& array, std::optional<std::string_view> text) {
    // An empty text is still appended; only nullopt is skipped.
    if (text) array.emplace_back(*text);
}

void addBoolZQSafe(Array& array, bool value) { array.emplace_back(value); }
void addIntZQSafe(Array& array, std::int32_t value) { array.emplace_back(value); }
void addIntegerZQSafe(Array& array, std::int64_t value) { array.emplace_back(value); }
void addUnsignedIntegerZQSafe(Array& array, std::uint64_t value) { array.emplace_back(value); }
void addCharZQSafe(Array& array, signed char value) { array.emplace_back(value); }
void addFloatZQSafe(Array& array, float value) { array.emplace_back(value); }
void addCGFloatZQSafe(Array& array, double value) { array.emplace_back(value); }

Value getFirst(const Array& array) {
    if (array.empty()) return {};
    const Value& first = array.front();
    // Only the first branch is followed, with no return to later elements: [[[7], 8], 9] gives 7,
    // but [[], 9] gives absent.
    return first.isArray() ? getFirst(first.array()) : first;
}

void safeEnumerateObjectsUsingBlock(
    const Value& receiver, const std::function<void(const Value& object, std::size_t index, bool& stop)>& block) {
    if (!receiver.isArray()) return;
    bool stop = false;
    const Array& items = receiver.array();
    // The flag is tested before each call, so the element whose call sets it is the last one
    // visited. The block must hold a function when there are elements, as calling an empty
    // std::function throws.
    for (std::size_t i = 0; i < items.size() && !stop; ++i) block(items[i], i, stop);
}
