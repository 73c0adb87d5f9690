/*
 * Turns plain text into a tip that begins at 0, followed by the non-empty lines with the untimed
 * mark as begin and duration.
 */
#include "lyrics/parser/LineLength.h"
#include "lyrics/parser/LineSplit.h"
#include "lyrics/parser/ParseStringToArray.h"

#include <string>

namespace {

// Told first, since plain text cannot follow the song.
constexpr std::string_view kNoScrollTip = "抱歉，该歌词暂不支持自动滚动";

}  // namespace

std::optional<LyricDictionary> textParseToDictionary(std::string_view text) {
    const std::vector<std::string_view> pieces = splitText(text, '\n');
    // One line feed is enough: "a\n" splits into "a" and an empty piece, and gives the tip and
    // "a".
    if (pieces.size() < 2) return std::nullopt;
    std::vector<LyricLine> lines;
    lines.reserve(pieces.size() + 1);
    lines.emplace_back(0, kUntimedLyricMark, std::string(kNoScrollTip));
    for (std::string_view piece : pieces) {
        if (!piece.empty()) {
            lines.emplace_back(kUntimedLyricMark, kUntimedLyricMark, std::string(screenLengthPrefix(piece)));
        }
    }
    LyricDictionary result;
    result.keyLines = std::move(lines);
    return result;
}
