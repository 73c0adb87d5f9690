/*
 * Holds an equalizer setting as a name and a fixed number of band values, and converts it to and
 * from a dictionary and to JSON text. `initWithDid` reads back the name and bands that `toDic`
 * writes; the count entry is written but not read, since the array's own length decides.
 */
#include "player/effects/EQValue.h"

#include "platform/value/Json.h"

#include <algorithm>

namespace {

constexpr const char* kName = "name";
constexpr const char* kCount = "EQSegment_Count";
constexpr const char* kSegments = "segmentValues";

}  // namespace

EQValue EQValue::initWithName(std::optional<std::string_view> name,
                              std::span<const std::int32_t, kSegmentCount> values) {
    EQValue value;
    value.setName(name);
    value.setSegmentValues(values);
    return value;
}

EQValue EQValue::initWithDid(const plat::Value& dictionary) {
    EQValue value;
    if (!dictionary.isDictionary()) return value;
    value.name_ = dictionary[kName].stringRef();
    const plat::Value& segments = dictionary[kSegments];
    // Surplus entries are ignored, and a short array leaves the remaining bands at their initial
    // values. Anything that is not an array counts as empty.
    const std::size_t count = std::min(segments.isArray() ? segments.size() : 0, kSegmentCount);
    for (std::size_t i = 0; i < count; ++i) value.segmentValues_[i] = static_cast<std::int32_t>(segments[i].toInt());
    return value;
}

namespace {

// Guards both single-band accessors: outside the range a read gives 0 and a write is dropped
// without raising `isValueChange_`.
bool isBand(int index) { return index >= 0 && static_cast<std::size_t>(index) < EQValue::kSegmentCount; }

}  // namespace

std::int32_t EQValue::segmentValue(int index) const {
    return isBand(index) ? segmentValues_[static_cast<std::size_t>(index)] : 0;
}

void EQValue::setSegmentValue(int index, std::int32_t value) {
    if (!isBand(index)) return;
    isValueChange_ = true;
    segmentValues_[static_cast<std::size_t>(index)] = value;
}

void EQValue::setSegmentValues(std::span<const std::int32_t, kSegmentCount> values) {
    std::copy(values.begin(), values.end(), segmentValues_.begin());
}

void EQValue::segmentValues(std::span<std::int32_t, kSegmentCount> out) {
    isValueChange_ = true;
    std::copy(segmentValues_.begin(), segmentValues_.end(), out.begin());
}

bool EQValue::isEqualToEQValue(const EQValue* other) const {
    // Only the name and bands count; `isValueChange_` takes no part, and null is never equal.
    return other != nullptr && name_ == other->name_ && segmentValues_ == other->segmentValues_;
}

plat::Dictionary EQValue::toDic() const {
    plat::Array segments(segmentValues_.begin(), segmentValues_.end());
    return {{kName, name_}, {kCount, static_cast<std::int64_t>(kSegmentCount)}, {kSegments, std::move(segments)}};
}

std::string EQValue::toJsonString() const { return plat::json::serialize(toDic()); }
