#pragma once

#include "platform/value/Value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

/// A named setting of the ten-band equaliser: a name and ten band values,
/// with a dictionary and a JSON form for the pages.
///
/// Thread contract: a plain value; one object is used by one thread at a time.
class EQValue {
public:
    static constexpr std::size_t kSegmentCount = 10;
    using Segments = std::array<std::int32_t, kSegmentCount>;

    /// Ten zeros and the name "".
    EQValue() = default;
    /// A missing name is "".
    static EQValue initWithName(std::optional<std::string_view> name,
                                std::span<const std::int32_t, kSegmentCount> values);
    /// From the dictionary form: "name" (not text gives "") and up to ten
    /// "segmentValues" by their integer value, the rest 0. Anything but a
    /// dictionary gives the plain value. "EQSegment_Count" is not read.
    static EQValue initWithDid(const plat::Value& dictionary);

    /// 0 for an index outside 0 to 9.
    std::int32_t segmentValue(int index) const;
    /// Sets the band and marks the value changed; an index outside 0 to 9
    /// changes nothing.
    void setSegmentValue(int index, std::int32_t value);
    /// Copies the bands in without marking the value changed.
    void setSegmentValues(std::span<const std::int32_t, kSegmentCount> values);
    /// Copies the bands out, and marks the value changed: whoever reads them
    /// is about to apply them.
    void segmentValues(std::span<std::int32_t, kSegmentCount> out);

    /// False for nothing; else the same name and bands.
    bool isEqualToEQValue(const EQValue* other) const;

    /// {"name": text, "EQSegment_Count": 10, "segmentValues": [ten integers]}.
    plat::Dictionary toDic() const;
    /// Compact JSON of `toDic`.
    std::string toJsonString() const;

    const std::string& name() const { return name_; }
    /// Nothing stores "".
    void setName(std::optional<std::string_view> name) { name_ = name.value_or(""); }
    bool isValueChange() const { return isValueChange_; }
    void setIsValueChange(bool changed) { isValueChange_ = changed; }

private:
    Segments segmentValues_{};
    bool isValueChange_ = false;
    std::string name_;
};
