#pragma once

#include "lyrics/LyricLine.h"
#include "platform/value/Value.h"

#include <optional>
#include <variant>
#include <vector>

/// A pronunciation entry: a line built from its key line's words, or the
/// entry as the language tag gave it where no line was built.
using LyricPronunciation = std::variant<LyricLine, plat::Value>;

/// A parsed lyric by type: 0 the key lines, 1 the translation (one JSON entry
/// per key line, as the tag gave it), 2 the pronunciation aligned with the
/// key lines.
struct LyricDictionary {
    /// Absent only where a parser found no line at all; zql always sets it.
    std::optional<std::vector<LyricLine>> keyLines;
    plat::Array translation;
    std::vector<LyricPronunciation> pronunciation;

    /// The form the state hub and the pages read: {"0": lines} plus "1" and
    /// "2" when they are not empty.
    plat::Value toValue() const;

    friend bool operator==(const LyricDictionary&, const LyricDictionary&) = default;
};
