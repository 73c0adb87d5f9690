/*
 * Measures lyric text in code points and cuts lines to the screen bound. Counting and cutting step
 * through the bytes with the same ICU macro, so they agree on where a character ends, even in
 * ill-formed text. A line with words is measured by its text and also by the places its words
 * take, because empty words add nothing to the text.
 */
#include "lyrics/parser/LineLength.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// The first `characters` characters; an ill-formed sequence counts as one.
std::string_view characterPrefix(std::string_view text, std::size_t characters) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t end = 0;
    // The macro moves `end` past a whole sequence, so the loop stops on a character boundary or at
    // the end of a shorter text.
    for (std::size_t seen = 0; seen < characters && end < length; ++seen) U8_FWD_1(bytes, end, length);
    return text.substr(0, static_cast<std::size_t>(end));
}

// A word takes at least one place: an empty one is measured like any other.
std::size_t places(std::string_view word) { return std::max<std::size_t>(1, lyricCharacterCount(word)); }

bool fitsScreenLength(const LyricLine& line) {
    if (lyricCharacterCount(line.lineWord()) > kMaxLyricLineCharacters) return false;
    if (!line.words()) return true;
    std::size_t used = 0;
    for (const LyricWord& word : *line.words()) used += places(word.text);
    return used <= kMaxLyricLineCharacters;
}

}  // namespace

std::size_t lyricCharacterCount(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::size_t count = 0;
    for (std::int64_t at = 0; at < length; ++count) U8_FWD_1(bytes, at, length);
    return count;
}

std::string_view screenLengthPrefix(std::string_view text) { return characterPrefix(text, kMaxLyricLineCharacters); }

LyricLine cutToScreenLength(LyricLine line) {
    if (fitsScreenLength(line)) return line;
    if (!line.words())
        return LyricLine(line.begin(), line.duration(), std::string(screenLengthPrefix(line.lineWord())));
    std::string text;
    std::vector<LyricWord> words;
    std::size_t room = kMaxLyricLineCharacters;
    for (const LyricWord& word : *line.words()) {
        if (room == 0) break;
        const std::string_view kept = characterPrefix(word.text, room);
        // This cannot wrap below zero: `room` is at least 1 here and `kept` has at most `room`
        // characters. With 126 places used, a word of five characters keeps two, and the next
        // round stops.
        room -= places(kept);
        text += kept;
        words.push_back({word.offset, word.duration, std::string(kept)});
    }
    return LyricLine(line.begin(), line.duration(), std::move(text), std::move(words));
}
