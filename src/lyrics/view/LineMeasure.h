#pragma once

#include "lyrics/draw/LineWordInfo.h"
#include "platform/geometry/Geometry.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

/// Measures lyric lines for display. Word widths are differences of the
/// truncated widths of the joined words, so they are whole numbers and add
/// up to the line's truncated width.
class LineMeasure {
public:
    using Measure = std::function<plat::Size(std::string_view text)>;

    explicit LineMeasure(Measure measure) : measure_(std::move(measure)) {}

    /// A key or pronunciation line [begin, duration, text, words], as line
    /// `index`; nothing for an entry that is not such a line.
    std::optional<LineWordInfo> timedLine(const plat::Value& line, std::int64_t index) const;
    /// Translation entry `index` (its first string is the text, missing
    /// entries are empty), timed by the key line of that index and cut into
    /// composed characters of equal duration.
    LineWordInfo translationLine(const plat::Value& translation, const plat::Value& keyLines, std::int64_t index) const;

    plat::Size size(std::string_view text) const { return measure_(text); }

    /// Whether the entry has the shape of a timed line.
    static bool isLine(const plat::Value& line);

private:
    Measure measure_;
};
