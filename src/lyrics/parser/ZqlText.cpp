#include "lyrics/parser/IcuRegex.h"
#include "lyrics/parser/LineSplit.h"
#include "lyrics/parser/LyricNumber.h"
#include "lyrics/parser/PaserStringToArray.h"
#include "platform/Base64.h"
#include "platform/Utf16.h"

#include <cstdint>
#include <string>

namespace {

constexpr std::u16string_view kLanguageOpening = u"[language:";

// The number of the first capture group of the first match, or nothing.
std::optional<std::uint64_t> firstNumber(const IcuRegex& pattern, const icu::UnicodeString& line) {
    const auto search = pattern.matcher(line);
    UErrorCode status = U_ZERO_ERROR;
    if (!search || !search->find(0, status) || U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString digits = search->group(1, status);
    if (U_FAILURE(status)) return std::nullopt;
    // The digits are never signed, so the saturated value is never negative.
    return static_cast<std::uint64_t>(lyricInt32(toUtf8(digits)));
}

std::vector<LyricWord> readWords(const icu::UnicodeString& line) {
    static const IcuRegex wordPattern(R"(<(\d+),(\d+),\d+>([^<^$]*))");
    std::vector<LyricWord> words;
    const auto search = wordPattern.matcher(line);
    if (!search) return words;
    UErrorCode status = U_ZERO_ERROR;
    while (search->find(status) && U_SUCCESS(status)) {
        const std::string offset = toUtf8(search->group(1, status));
        const std::string duration = toUtf8(search->group(2, status));
        std::string text = toUtf8(search->group(3, status));
        if (U_FAILURE(status)) break;
        words.push_back({static_cast<std::uint64_t>(lyricInt32(offset)), static_cast<std::uint64_t>(lyricInt32(duration)),
                         std::move(text)});
    }
    return words;
}

std::optional<LyricLine> readTimedLine(std::string_view line) {
    static const IcuRegex beginPattern(R"(\[(\d+),)");
    static const IcuRegex durationPattern(R"(,(\d+)\])");
    const icu::UnicodeString text = toIcu(line);
    const auto begin = firstNumber(beginPattern, text);
    const auto duration = firstNumber(durationPattern, text);
    if (!begin || !duration) return std::nullopt;
    std::vector<LyricWord> words = readWords(text);
    if (words.empty()) return std::nullopt;
    std::string joined;
    for (const LyricWord& word : words) joined += word.text;
    return LyricLine(*begin, *duration, std::move(joined), std::move(words));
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
    result.pronunciation.assign(contents.PinYing.begin(), contents.PinYing.end());
}

bool isTagLine(std::string_view line) {
    const std::size_t close = line.find(']');
    return close == std::string_view::npos || close + 1 == line.size();
}

}  // namespace

LyricDictionary zqlPaserToDictionary(std::string_view text) {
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
                entry = buildtheLyricInPINGYINWithArr(*timed, *syllables);
            }
        }
        lines.push_back(std::move(*timed));
    }
    return result;
}
