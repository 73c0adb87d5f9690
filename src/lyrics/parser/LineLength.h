#pragma once

#include "lyrics/LyricLine.h"

#include <cstddef>
#include <string_view>

/// The most characters (code points) a parsed lyric line keeps, and the most
/// words, an empty word counting as one. At the lyric font size a full-HD
/// screen shows some 90 Chinese characters or 170 Latin ones in a row, and
/// a sung line is far shorter. The view measures a line once per prefix of
/// its words, for each lyric type shown: at this bound the key line, its
/// translation and its pronunciation together measure within a frame.
inline constexpr std::size_t kMaxLyricLineCharacters = 128;

/// The characters of UTF-8 text; an ill-formed sequence counts as one, so
/// broken text is counted without error.
std::size_t lyricCharacterCount(std::string_view text);
/// The text up to its `kMaxLyricLineCharacters`-th character; the cut never
/// splits a UTF-8 sequence.
std::string_view screenLengthPrefix(std::string_view text);
/// The line cut to `kMaxLyricLineCharacters`: a line without words loses
/// the tail of its text; with words, the word that crosses the bound keeps
/// its timing and loses its tail, the words after it go, and the line's
/// text becomes the kept words joined, as the parsers build it.
LyricLine cutToScreenLength(LyricLine line);
