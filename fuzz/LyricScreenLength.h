// Every line a lyric parser keeps fits the screen length, with words that
// still join to its text.
#pragma once

#include "lyrics/LyricDictionary.h"
#include "lyrics/parser/LineLength.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <variant>

// Traps on a lyric that breaks the length limit, so the fuzzer records the input as a crash. The
// dictionary overload sends key lines and pronunciation lines through this one and measures
// translations itself.
inline void requireScreenLength(const LyricLine& line) {
    if (lyricCharacterCount(line.lineWord()) > kMaxLyricLineCharacters) __builtin_trap();
    if (!line.words()) return;
    std::string joined;
    std::size_t places = 0;
    for (const LyricWord& word : *line.words()) {
        joined += word.text;
        // An empty word still takes one place: "ab", "" and "c" join to 3 characters but use 4
        // places.
        places += std::max<std::size_t>(1, lyricCharacterCount(word.text));
    }
    if (places > kMaxLyricLineCharacters || joined != line.lineWord()) __builtin_trap();
}

inline void requireScreenLength(const LyricDictionary& dictionary) {
    if (dictionary.keyLines) {
        for (const LyricLine& line : *dictionary.keyLines) requireScreenLength(line);
    }
    for (const plat::Value& entry : dictionary.translation) {
        // For an array entry, only its first element is measured.
        const plat::Value& shown = entry.isArray() ? entry[0] : entry;
        if (lyricCharacterCount(shown.stringRef()) > kMaxLyricLineCharacters) __builtin_trap();
    }
    for (const LyricPronunciation& entry : dictionary.pronunciation) {
        // Entries holding another alternative carry no line to measure and are passed over.
        if (const auto* line = std::get_if<LyricLine>(&entry)) requireScreenLength(*line);
    }
}
