#pragma once

#include "platform/value/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// Begin and duration of a line that has no timing (plain text).
inline constexpr std::uint64_t kUntimedLyricMark = UINT64_MAX;

/// One word of a line: its offset from the line's begin, its duration (both
/// milliseconds) and its text.
struct LyricWord {
    std::uint64_t offset = 0;
    std::uint64_t duration = 0;
    std::string text;

    friend bool operator==(const LyricWord&, const LyricWord&) = default;
    /// [offset, duration, text].
    plat::Value toValue() const;
};

/// One lyric line: begin and duration in milliseconds on the song's time
/// axis, the whole text, and the words when the source timed them. A line
/// without a word list is the three-element form of plain text.
class LyricLine {
public:
    LyricLine() = default;
    LyricLine(std::uint64_t begin, std::uint64_t duration, std::string text,
              std::optional<std::vector<LyricWord>> words = std::nullopt);

    std::uint64_t begin() const { return begin_; }
    std::uint64_t duration() const { return duration_; }
    const std::string& lineWord() const { return text_; }
    /// Nothing for a line of three elements.
    const std::optional<std::vector<LyricWord>>& words() const { return words_; }
    /// 0 when the line has no word list.
    std::size_t wordCount() const { return words_ ? words_->size() : 0; }
    /// The caller keeps `index` below `wordCount()`.
    const LyricWord& word(std::size_t index) const { return (*words_)[index]; }

    /// [begin, duration, text] or [begin, duration, text, words].
    plat::Value toValue() const;

    friend bool operator==(const LyricLine&, const LyricLine&) = default;

private:
    std::uint64_t begin_ = 0;
    std::uint64_t duration_ = 0;
    std::string text_;
    std::optional<std::vector<LyricWord>> words_;
};

/// The pronunciation line of a key line: with as many syllables as the line
/// has words (and at least one), each word keeps its timing and takes its
/// syllable followed by a blank; otherwise an untexted line with no words.
LyricLine buildtheLyricInPINYINWithArr(const LyricLine& line, const plat::Value& syllables);
