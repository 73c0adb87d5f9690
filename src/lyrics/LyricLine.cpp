/*
 * Converts timed lyric lines and words to `plat::Value` arrays, and builds a pronunciation line by
 * pairing a key line's words with syllables one to one.
 */
#include "lyrics/LyricLine.h"

#include <utility>

plat::Value LyricWord::toValue() const { return plat::Value(plat::Array{offset, duration, text}); }

LyricLine::LyricLine(std::uint64_t begin, std::uint64_t duration, std::string text,
                     std::optional<std::vector<LyricWord>> words)
    : begin_(begin), duration_(duration), text_(std::move(text)), words_(std::move(words)) {}

plat::Value LyricLine::toValue() const {
    plat::Array record{begin_, duration_, text_};
    // A list that is present but empty still adds a fourth element, []; only a line without a list
    // has three.
    if (words_) {
        plat::Array words;
        words.reserve(words_->size());
        for (const LyricWord& word : *words_) words.push_back(word.toValue());
        record.emplace_back(std::move(words));
    }
    return plat::Value(std::move(record));
}

LyricLine buildtheLyricInPINYINWithArr(const LyricLine& line, const plat::Value& syllables) {
    const std::size_t count = line.wordCount();
    if (count == 0 || !syllables.isArray() || syllables.size() != count) {
        // The text is empty but the word list is present, so `toValue` gives four elements; begin
        // and duration keep the line's place in the song.
        return LyricLine(line.begin(), line.duration(), {}, std::vector<LyricWord>{});
    }
    std::vector<LyricWord> words;
    words.reserve(count);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const plat::Value& syllable = syllables[i];
        // Words at (0, 300) and (300, 200) with "ni" and "hao" become "ni " and "hao ", and the
        // line text "ni hao ", last blank kept. A syllable that is not a string is written by its
        // description.
        std::string wordText = (syllable.isString() ? syllable.stringRef() : syllable.description()) + " ";
        text += wordText;
        words.push_back({line.word(i).offset, line.word(i).duration, std::move(wordText)});
    }
    return LyricLine(line.begin(), line.duration(), std::move(text), std::move(words));
}
