/*
 * Turns lyric arrays into measured lines whose words carry a time and a width. Timed lines bring
 * their own word times, while a translation borrows its key line's time and shares it out among
 * its characters. Both measure the growing joined text and take differences, since truncating each
 * word alone would lose a fraction every time. The word times count from the line's begin, and
 * drawing derives the sung part from these widths.
 */
#include "lyrics/view/LineMeasure.h"

#include "lyrics/view/ComposedCharacters.h"
#include "lyrics/view/LyricTime.h"
#include "platform/text/Utf16.h"

#include <cmath>

namespace {

constexpr std::size_t kBegin = 0;
constexpr std::size_t kDuration = 1;
constexpr std::size_t kText = 2;
constexpr std::size_t kWords = 3;

std::uint64_t wordTime(const plat::Value& value) {
    if (!value.isNumber()) return 0;
    // A negative integer counts as 0, so no word starts before its line.
    return value.type() == plat::Value::Type::Integer && value.toInt() < 0 ? 0 : value.toUInt();
}

}  // namespace

// The words are optional: without them `timedLine` returns a line with no `keyWords`, whose sung
// fraction stays 0.
bool LineMeasure::isLine(const plat::Value& line) {
    return line.isArray() && line.size() >= 3 && line[kBegin].isNumber() && line[kDuration].isNumber() &&
           line[kText].isString();
}

std::optional<LineWordInfo> LineMeasure::timedLine(const plat::Value& line, std::int64_t index) const {
    if (!isLine(line)) return std::nullopt;
    LineWordInfo info;
    info.begin = lyrictime::fromValue(line[kBegin]);
    info.duration = lyrictime::fromValue(line[kDuration]);
    info.word = line[kText].stringRef();
    info.size = measure_(info.word);
    info.line = index;
    const plat::Value& words = line[kWords];
    if (!words.isArray()) return info;
    std::string joined;
    double joinedWidth = 0;
    for (const plat::Value& word : words.array()) {
        if (!word.isArray()) continue;
        WordData data;
        data.begin = wordTime(word[0]);
        data.duration = wordTime(word[1]);
        data.word = word[2].toString();
        joined += data.word;
        // The words of a line mostly make up its text, measured already.
        const double width = std::trunc(joined == info.word ? info.size.width : measure_(joined).width);
        // If the joined text measures 20.7 after the first word and 51.9 after the second, the
        // widths are 20 and 51 - 20 = 31.
        data.width = width - joinedWidth;
        joinedWidth = width;
        info.keyWords.push_back(std::move(data));
    }
    return info;
}

LineWordInfo LineMeasure::translationLine(const plat::Value& translation, const plat::Value& keyLines,
                                          std::int64_t index) const {
    LineWordInfo info;
    const plat::Value& key = keyLines[index];
    // Without a matching key line the translation is still measured, but takes no time from one.
    const bool keyed = isLine(key);
    if (keyed) {
        info.begin = lyrictime::fromValue(key[kBegin]);
        info.duration = lyrictime::fromValue(key[kDuration]);
    }
    const plat::Value& entry = translation[index];
    info.word = entry.isArray() ? entry[0].toString() : entry.toString();
    info.size = measure_(info.word);
    info.line = index;

    // The last translation line is timed by its key line's words when they
    // end before the line does.
    const bool last = index + 1 == static_cast<std::int64_t>(translation.size());
    if (last && keyed && info.duration > info.begin && key[kWords].isArray() && key[kWords].size() > 0) {
        std::int64_t sum = 0;
        for (const plat::Value& word : key[kWords].array()) {
            sum = lyrictime::add(sum, lyrictime::fromUnsigned(word.isArray() ? wordTime(word[1]) : 0));
        }
        info.duration = sum;
    }

    const std::size_t length = plat::utf16Length(info.word);
    // Returning here also keeps the division below from dividing by zero.
    if (length == 0) return info;
    // Whole milliseconds only: 1000 over three letters gives 333 each, beginning at 0, 333 and
    // 666, and the last millisecond is left over. A negative duration counts as 0.
    const std::uint64_t each = static_cast<std::uint64_t>(std::max<std::int64_t>(info.duration, 0)) / length;
    std::string joined;
    double joinedWidth = 0;
    std::uint64_t begin = 0;
    for (std::string& piece : composedCharacterSequences(info.word)) {
        joined += piece;
        const double width = std::trunc(measure_(joined).width);
        // The piece is moved away here, so it has to be appended to `joined` before this.
        info.keyWords.push_back({begin, each, width - joinedWidth, std::move(piece)});
        joinedWidth = width;
        begin += each;
    }
    return info;
}
