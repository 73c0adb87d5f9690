#pragma once

#include "platform/geometry/Geometry.h"

#include <compare>
#include <cstdint>
#include <string>

/// How far the playing position has come through a record.
enum class PlayType : std::int64_t { NotReached = 0, Playing = 1, Played = 2 };

/// What identifies a draw object across passes: the line, which of the
/// line's parallel lyric texts, and the word (−1 for the whole line).
struct DrawKey {
    std::int64_t line = -1;
    std::uint64_t lyricIndex = 0;
    std::int64_t wordNumber = -1;
    friend auto operator<=>(const DrawKey&, const DrawKey&) = default;

    /// The number that animations are filed under. It matches the key for
    /// whole lines of fewer than ten lyric texts; past 99 words or 9 lyric
    /// texts two keys can share a tag, which is why binding uses the key.
    std::int64_t tag() const { return line * 1000 + static_cast<std::int64_t>(lyricIndex) * 100 + wordNumber + 1100; }
};

/// The draw record of one visible line or word: a layout fills it and a
/// draw object shows it. Records are pooled and reused, so the strings keep
/// their capacity from pass to pass.
struct DrawInfo {
    std::uint64_t lyricIndex = 0;
    std::int64_t line = -1;
    std::string text;
    /// Key of the image cache and source of the line image.
    std::string lineText;
    PlayType playType = PlayType::NotReached;
    /// Passed along by the layouts; the draw objects do not read it.
    double scrollPercent = 0;
    std::int64_t wordNumber = 0;
    /// Played fraction, 0 to 1.
    double percent = 0;
    /// Size of the whole line's text: the size its image is rendered in.
    plat::Size textSize;
    /// Where the record's layer stands in the main layer.
    plat::Rect rect;
    /// The part of the line image shown, in unit coordinates.
    plat::Rect contentRect;

    DrawKey key() const { return {line, lyricIndex, wordNumber}; }
    std::int64_t tag() const { return key().tag(); }

    /// Back to unbound; the layouts overwrite the fields left alone.
    void clear();
};
