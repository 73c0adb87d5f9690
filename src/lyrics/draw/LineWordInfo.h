#pragma once

#include "platform/geometry/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

/// One word of a measured line.
struct WordData {
    /// Start relative to the line's begin, in milliseconds.
    std::uint64_t begin = 0;
    std::uint64_t duration = 0;
    /// Pixels the word adds to the line; always a whole number.
    double width = 0;
    std::string word;
};

/// One line of one lyric type, measured for display by the lyric view.
struct LineWordInfo {
    std::string word;
    /// Start of the line on the song's time axis, in milliseconds.
    std::int64_t begin = 0;
    std::int64_t duration = 0;
    std::vector<WordData> keyWords;
    /// Pixel size of the whole text in the first style, not rounded.
    plat::Size size;
    /// Index in the key lines; −996 for the hint line.
    std::int64_t line = 0;
};
