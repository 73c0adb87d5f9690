#pragma once

#include "lyrics/LyricDictionary.h"
#include "platform/value/Value.h"

#include <optional>
#include <string_view>

// The text parsers of lyrics: pure functions from a lyric's text to its
// dictionary, safe on any thread.

/// The lines of zql text, with the translation and pronunciation of its
/// language tag. Key 0 is always set, possibly empty.
LyricDictionary zqlParseToDictionary(std::string_view text);
/// The timed lines of LRC text in file order; an empty dictionary when no
/// line carries a time tag with a fraction.
LyricDictionary lrcParseToDictionary(std::string_view text);
/// Untimed lines after a tip that the lyric does not scroll; nothing when the
/// text holds no line feed.
std::optional<LyricDictionary> textParseToDictionary(std::string_view text);

/// The lists of a language tag's JSON text: `translate` from the first
/// non-empty entry of type "1", `PinYin` from the first of type "0".
struct LanguageContents {
    plat::Array translate;
    plat::Array PinYin;
};
LanguageContents TranslatetheContentsInOtherLanguages(std::string_view jsonText);

/// Whether the case-insensitive pattern matches anywhere in the text; false
/// for an invalid pattern.
bool match(std::string_view text, std::string_view pattern);
