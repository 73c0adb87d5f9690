#include "lyrics/parser/IcuRegex.h"
#include "lyrics/parser/LineLength.h"
#include "lyrics/parser/LineSplit.h"
#include "lyrics/parser/LyricNumber.h"
#include "lyrics/parser/ParseStringToArray.h"
#include "platform/text/Base64.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr std::u16string_view kLanguageOpening = u"[language:";

// The patterns of a timed line, with one matcher each per thread: a matcher
// is costly to build and cannot be shared, and a line is read in microseconds.
struct LineMatchers {
    std::unique_ptr<icu::RegexMatcher> begin;
    std::unique_ptr<icu::RegexMatcher> duration;
    std::unique_ptr<icu::RegexMatcher> word;
};

LineMatchers& lineMatchers() {
    static const IcuRegex beginPattern(R"(\[(\d+),)");
    static const IcuRegex durationPattern(R"(,(\d+)\])");
    static const IcuRegex wordPattern(R"(<(\d+),(\d+),\d+>([^<^$]*))");
    static const icu::UnicodeString nothing;
    thread_local LineMatchers matchers{beginPattern.matcher(nothing), durationPattern.matcher(nothing),
                                       wordPattern.matcher(nothing)};
    return matchers;
}

// The number in a capture group: its digits are ASCII or other decimal
// digits, which read as the end of the number.
std::uint64_t groupNumber(const icu::RegexMatcher& search, int group, UErrorCode& status) {
    const icu::UnicodeString& text = search.input();
    const int32_t end = search.end(group, status);
    std::string digits;
    for (int32_t i = search.start(group, status); U_SUCCESS(status) && i < end; ++i) {
        const char16_t unit = text.charAt(i);
        digits += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    // Never signed, so the saturated value is never negative.
    return static_cast<std::uint64_t>(lyricInt32(digits));
}

// The number of the first capture group of the first match, or nothing.
std::optional<std::uint64_t> firstNumber(icu::RegexMatcher* search, const icu::UnicodeString& line) {
    UErrorCode status = U_ZERO_ERROR;
    if (!search) return std::nullopt;
    search->reset(line);
    if (!search->find(0, status) || U_FAILURE(status)) return std::nullopt;
    const std::uint64_t value = groupNumber(*search, 1, status);
    if (U_FAILURE(status)) return std::nullopt;
    return value;
}

// The words up to the one that takes the line past the screen length, an
// empty word counting as one character: the line is cut there, so the rest
// is never read.
std::vector<LyricWord> readWords(icu::RegexMatcher* search, const icu::UnicodeString& line) {
    std::vector<LyricWord> words;
    if (!search) return words;
    search->reset(line);
    UErrorCode status = U_ZERO_ERROR;
    std::size_t characters = 0;
    while (characters <= kMaxLyricLineCharacters && search->find(status) && U_SUCCESS(status)) {
        const std::uint64_t offset = groupNumber(*search, 1, status);
        const std::uint64_t duration = groupNumber(*search, 2, status);
        const int32_t start = search->start(3, status);
        const int32_t end = search->end(3, status);
        if (U_FAILURE(status)) break;
        std::string text = toUtf8(line.tempSubString(start, end - start));
        characters += std::max<std::size_t>(1, lyricCharacterCount(text));
        words.push_back({offset, duration, std::move(text)});
    }
    return words;
}

std::optional<LyricLine> readTimedLine(std::string_view line) {
    LineMatchers& matchers = lineMatchers();
    const icu::UnicodeString text = toIcu(line);
    const auto begin = firstNumber(matchers.begin.get(), text);
    const auto duration = firstNumber(matchers.duration.get(), text);
    if (!begin || !duration) return std::nullopt;
    std::vector<LyricWord> words = readWords(matchers.word.get(), text);
    if (words.empty()) return std::nullopt;
    std::string joined;
    for (const LyricWord& word : words) joined += word.text;
    return cutToScreenLength(LyricLine(*begin, *duration, std::move(joined), std::move(words)));
}

// A translation entry's first string is the line shown; an entry that is
// itself text is shown whole.
plat::Value translationAtScreenLength(plat::Value entry) {
    const plat::Value& shown = entry.isArray() ? entry[0] : entry;
    if (!shown.isString()) return entry;
    const std::string_view kept = screenLengthPrefix(shown.stringRef());
    if (kept.size() == shown.stringRef().size()) return entry;
    plat::Value cut{std::string(kept)};
    if (!entry.isArray()) return cut;
    entry.arrayRef()[0] = std::move(cut);
    return entry;
}

// The language tag's value runs from ten code units after its opening and is
// eleven shorter than the line: for a line holding only the tag, the text
// between the colon and the closing "]". A tag that opens two or more code
// units into its line would reach past the line's end; such a line is
// skipped, as is a line with no value.
void readLanguageTag(std::string_view line, LyricDictionary& result) {
    const std::u16string units = plat::toUtf16(line);
    const std::size_t at = units.find(kLanguageOpening);
    if (at == std::u16string::npos) return;
    const std::size_t length = units.size();
    if (length < kLanguageOpening.size() + 1) return;
    const std::size_t valueLength = length - (kLanguageOpening.size() + 1);
    if (at + kLanguageOpening.size() + valueLength > length) return;
    const std::u16string value = units.substr(at + kLanguageOpening.size(), valueLength);
    if (value.empty()) return;

    std::string json;
    if (const auto bytes = plat::base64Decode(plat::fromUtf16(value))) {
        std::string decoded(bytes->begin(), bytes->end());
        if (plat::isValidUtf8(decoded)) json = std::move(decoded);
    }
    LanguageContents contents = TranslatetheContentsInOtherLanguages(json);
    result.translation = std::move(contents.translate);
    for (plat::Value& entry : result.translation) entry = translationAtScreenLength(std::move(entry));
    result.pronunciation.assign(contents.PinYin.begin(), contents.PinYin.end());
}

bool isTagLine(std::string_view line) {
    const std::size_t close = line.find(']');
    return close == std::string_view::npos || close + 1 == line.size();
}

}  // namespace

LyricDictionary zqlParseToDictionary(std::string_view text) {
    LyricDictionary result;
    std::vector<LyricLine>& lines = result.keyLines.emplace();
    for (std::string_view line : splitText(text, '\n')) {
        if (!line.empty() && line.find('\r') == line.size() - 1) line.remove_suffix(1);
        if (line.empty()) continue;
        if (isTagLine(line)) {
            readLanguageTag(line, result);
            continue;
        }
        std::optional<LyricLine> timed = readTimedLine(line);
        if (!timed) continue;
        const std::size_t index = lines.size();
        if (index < result.pronunciation.size()) {
            LyricPronunciation& entry = result.pronunciation[index];
            if (const auto* syllables = std::get_if<plat::Value>(&entry)) {
                entry = cutToScreenLength(buildtheLyricInPINYINWithArr(*timed, *syllables));
            }
        }
        lines.push_back(std::move(*timed));
    }
    return result;
}
