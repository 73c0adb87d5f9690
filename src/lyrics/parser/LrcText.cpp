/*
 * Turns LRC text into lines with a begin and a duration. A line must match two patterns, then its
 * first bracketed tag is read as the begin and the text after it becomes a line of one word. A
 * duration is known only when the next timed line arrives, so each new line rebuilds the one
 * before it, and the last keeps 0.
 */
#include "lyrics/parser/IcuRegex.h"
#include "lyrics/parser/LineLength.h"
#include "lyrics/parser/LineSplit.h"
#include "lyrics/parser/LyricNumber.h"
#include "lyrics/parser/ParseStringToArray.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr std::size_t kFractionDigits = 3;

// The digits after the point count as a decimal fraction of a second: ".5",
// ".50" and ".500" are all 500 ms; digits past the millisecond are cut.
std::int64_t fractionMilliseconds(std::string_view digits) {
    std::int64_t value = 0;
    std::size_t count = 0;
    for (; count < kFractionDigits && count < digits.size() && digits[count] >= '0' && digits[count] <= '9'; ++count) {
        value = value * 10 + (digits[count] - '0');
    }
    // Pads a short fraction to milliseconds: "5" is read as 5, then grows to 50 and 500.
    for (std::size_t i = count; i < kFractionDigits; ++i) value *= 10;
    return count == 0 ? 0 : value;
}

// The begin of a time tag "minutes:seconds.fraction"; nothing when the tag
// has no ":". A negative begin, which no song position can reach, becomes 0.
std::optional<std::uint64_t> tagBegin(std::string_view tag) {
    const std::vector<std::string_view> parts = splitText(tag, ':');
    if (parts.size() < 2) return std::nullopt;
    const std::int64_t minutes = lyricInt32(parts[0]);
    std::int64_t seconds = 0;
    std::int64_t fraction = 0;
    const std::vector<std::string_view> clock = splitText(parts[1], '.');
    if (clock.size() >= 2) {
        seconds = lyricInt32(clock[0]);
        fraction = fractionMilliseconds(clock[1]);
    }
    // For "01:02.50" the sum is 60000 + 2000 + 500 = 62500. The clamp must come before the cast,
    // which would turn a negative sum into a huge begin.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, minutes * 60000 + seconds * 1000 + fraction));
}

LyricLine lrcLine(std::uint64_t begin, std::uint64_t duration, std::string text) {
    std::vector<LyricWord> words{{0, duration, text}};
    return LyricLine(begin, duration, std::move(text), std::move(words));
}

}  // namespace

LyricDictionary lrcParseToDictionary(std::string_view text) {
    static const IcuRegex openingPattern(R"(\[(\d)+)");
    static const IcuRegex fractionPattern(R"(\.(\d)+\])");
    std::vector<LyricLine> lines;
    for (std::string_view line : splitText(text, '\n')) {
        const icu::UnicodeString searched = toIcu(line);
        if (!openingPattern.found(searched) || !fractionPattern.found(searched)) continue;
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']');
        // Both brackets exist, since the patterns matched them, but the first "]" may stand before
        // the first "[".
        if (close < open) continue;
        const std::optional<std::uint64_t> begin = tagBegin(line.substr(open + 1, close - open - 1));
        if (!begin) continue;
        if (!lines.empty()) {
            LyricLine& previous = lines.back();
            // Lines stay in file order, so a begin may lie before the previous one; the unsigned
            // difference would then wrap, and 0 is used.
            const std::uint64_t duration = *begin > previous.begin() ? *begin - previous.begin() : 0;
            previous = lrcLine(previous.begin(), duration, previous.lineWord());
        }
        lines.push_back(lrcLine(*begin, 0, std::string(screenLengthPrefix(line.substr(close + 1)))));
    }
    LyricDictionary result;
    if (!lines.empty()) result.keyLines = std::move(lines);
    return result;
}
