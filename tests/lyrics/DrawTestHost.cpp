/*
 * Builds measured lyric lines and draw records for the draw tests. addLine measures a text with
 * the real image provider and keeps it in lines_; pushLine and pushWord later read those
 * measurements, so a line must be added before a record can be pushed for it. getLineWord answers
 * an empty list for a line that was not added, and the .at() calls of the push methods then throw.
 */
#include "DrawTestHost.h"

#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "platform/graphics/Font.h"

#include <cmath>

namespace drawtest {

DrawTestHost::DrawTestHost(plat::Color unplayed, plat::Color played) {
    const auto font = std::make_shared<FontLyricStyle>(plat::Font::boldSystemFont(21));
    provider.setStyles({font, std::make_shared<ColorLyricStyle>(std::vector{unplayed}, std::vector<plat::Color>{})},
                       "nodraw");
    provider.setStyles({font, std::make_shared<ColorLyricStyle>(std::vector{played}, std::vector<plat::Color>{})},
                       "draw");
    cache.setMaxCacheCount(40);
}

const std::vector<LineWordInfo>& DrawTestHost::getLineWord(std::int64_t line) {
    static const std::vector<LineWordInfo> none;
    const auto it = lines_.find(line);
    return it == lines_.end() ? none : it->second;
}

const LineWordInfo& DrawTestHost::addLine(std::int64_t line, const std::vector<Word>& words, std::int64_t begin) {
    LineWordInfo info;
    info.line = line;
    info.begin = begin;
    double joinedWidth = 0;
    for (const auto& word : words) {
        info.word += word.text;
        // A word's width is the step between the truncated widths of two growing prefixes, so the
        // widths add up to the truncated width of the whole text: prefixes of 10.7 and 25.2 give
        // 10 and 15, together 25.
        const double width = std::trunc(provider.getWordSize(info.word, names[0]).width);
        info.keyWords.push_back({word.begin, word.duration, width - joinedWidth, word.text});
        joinedWidth = width;
    }
    info.size = provider.getWordSize(info.word, names[0]);
    // Another text for the same line can move this vector's elements, so a reference returned
    // earlier for that line may go stale.
    auto& texts = lines_[line];
    texts.push_back(std::move(info));
    return texts.back();
}

DrawInfo& DrawTestHost::pushLine(DrawInfoProvider& records, std::int64_t line, std::uint64_t lyricIndex,
                                 const plat::Rect& rect, double percent, PlayType playType) {
    const LineWordInfo& measured = getLineWord(line).at(lyricIndex);
    DrawInfo& info = records.getFreeInfo();
    info.line = line;
    info.lyricIndex = lyricIndex;
    info.wordNumber = -1;
    info.text = measured.word;
    info.lineText = measured.word;
    info.textSize = measured.size;
    info.rect = rect;
    info.contentRect = {0, 0, 1, 1};
    info.percent = percent;
    info.playType = playType;
    records.push(info);
    return info;
}

DrawInfo& DrawTestHost::pushWord(DrawInfoProvider& records, std::int64_t line, std::uint64_t lyricIndex,
                                 std::int64_t word, const plat::Rect& rect, double percent, PlayType playType) {
    const LineWordInfo& measured = getLineWord(line).at(lyricIndex);
    // Widths are looked up before pushLine runs, so a bad word index throws before a record is
    // taken.
    double offset = 0;
    for (std::int64_t i = 0; i < word; ++i) offset += measured.keyWords.at(static_cast<std::size_t>(i)).width;
    const double width = measured.keyWords.at(static_cast<std::size_t>(word)).width;
    DrawInfo& info = pushLine(records, line, lyricIndex, rect, percent, playType);
    info.wordNumber = word;
    info.text = measured.keyWords[static_cast<std::size_t>(word)].word;
    // Fractions of the line image: after a word of 30, a word of 20 in a line of 100 gets x 0.3
    // and width 0.2.
    info.contentRect = {offset / measured.size.width, 0, width / measured.size.width, 1};
    return info;
}

}  // namespace drawtest
