/*
 * Turns measured lines into draw records. Each builder takes a free record from the view's
 * provider, fills it, pushes it and returns it with y at 0, so that the calling layout can still
 * set the vertical position. How much of a line is sung decides both its `percent` and, for a line
 * wider than the view, how far it has scrolled.
 */
#include "lyrics/view/LayerLayout.h"

#include "lyrics/draw/DrawInfoProvider.h"
#include "lyrics/view/LyricDelegate.h"
#include "lyrics/view/LyricTime.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <cmath>

// Adds the widths of the finished words and a linear share of the current one. Word times count
// from the line's begin. With words 30 and 50 wide, the second lasting from 400 to 600, an elapsed
// time of 500 gives 30 + 25 = 55. In a gap between words the sum stands still.
double LayerLayout::sungFraction(const LineWordInfo& info, std::int64_t tick) {
    if (info.begin > tick) return 0;
    const std::int64_t elapsed = lyrictime::subtract(tick, info.begin);
    double sung = 0;
    for (const WordData& word : info.keyWords) {
        const std::int64_t begin = lyrictime::fromUnsigned(word.begin);
        const std::int64_t duration = lyrictime::fromUnsigned(word.duration);
        if (elapsed < begin) break;
        if (elapsed > lyrictime::add(begin, duration)) {
            sung += word.width;
            continue;
        }
        // The minimum of 1 keeps a word of no duration from dividing by zero.
        sung += static_cast<double>(elapsed - begin) / static_cast<double>(std::max<std::int64_t>(duration, 1)) *
                word.width;
        break;
    }
    return info.size.width > 0 ? sung / info.size.width : 0;
}

// A line too wide for the view ignores alignment and side offset. For 1000 in a view of 400, x
// stays 0 until 300 is sung, is -200 at 500, and stops at -600 from 900 on, when the line's right
// end meets the view's edge.
double LayerLayout::calX(LineAlignment alignment, double width, double playWidth, double hostWidth) const {
    if (width > hostWidth) {
        const double quarter = 0.25 * hostWidth;
        if (quarter + playWidth <= hostWidth) return 0;
        return quarter > width - playWidth ? hostWidth - width : hostWidth - quarter - playWidth;
    }
    const double side = static_cast<double>(sideOffset_);
    switch (alignment) {
        case LineAlignment::Left: return side;
        case LineAlignment::Centre: return side + (hostWidth - width) / 2;
        case LineAlignment::Right: return side + hostWidth - width;
    }
    return 0;
}

DrawInfo* LayerLayout::calLyricLineRect(const LineWordInfo& info, LineAlignment alignment, std::uint64_t lyricIndex,
                                        double zoom, bool /*played*/, double scrollPercent, std::int64_t playTick) {
    const auto view = delegate();
    if (!view || drawType_ > 2) return nullptr;
    const double fraction = sungFraction(info, playTick);
    const double width = info.size.width * zoom;
    const double x = std::trunc(calX(alignment, width, width * fraction, view->hostSize().width));

    DrawInfo& record = view->getDrawInfoProvider().getFreeInfo();
    record.line = info.line;
    record.lyricIndex = lyricIndex;
    record.wordNumber = -1;
    record.text = info.word;
    record.lineText = info.word;
    record.rect = {x, 0, std::trunc(info.size.width) * zoom, std::trunc(info.size.height) * zoom};
    record.contentRect = {0, 0, 1, 1};
    record.percent = fraction;
    record.playType = fraction >= 1 ? PlayType::Played : fraction > 0 ? PlayType::Playing : PlayType::NotReached;
    record.scrollPercent = scrollPercent;
    record.textSize = info.size;
    view->getDrawInfoProvider().push(record);
    return &record;
}

DrawInfo* LayerLayout::calLyricInfo(std::int64_t line, LineAlignment alignment, std::int64_t playTick) {
    const auto view = delegate();
    if (!view) return nullptr;
    const auto& hints = view->getLineWord(line);
    if (hints.empty()) return nullptr;
    const LineWordInfo& hint = hints.front();
    const auto length = static_cast<std::int64_t>(plat::utf16Length(hint.word));
    if (length == 0) return nullptr;

    std::int64_t shown = 0;
    // `hint` is still read after this second call, which is fine as long as references from
    // `getLineWord` outlive further calls.
    const auto& next = view->getLineWord(view->getLine(playTick).line);
    const std::int64_t remaining = next.empty() ? -1 : lyrictime::subtract(next.front().begin, playTick);
    if (remaining >= 0) {
        // Adding 1 rounds the count up, so the last character stays until the line begins: 4
        // characters over 4000 ms with 2500 left give 2 + 1 = 3. Once the line has begun, none is
        // shown.
        const std::int64_t duration = std::max<std::int64_t>(hint.duration, 1);
        // A pause as long as the hint or longer shows every character; the
        // product below then stays far from overflowing.
        shown = remaining >= duration ? length : std::min(length, length * remaining / duration + 1);
    }
    const double part = static_cast<double>(shown) / static_cast<double>(length);

    DrawInfo& record = view->getDrawInfoProvider().getFreeInfo();
    record.line = kHintLine;
    record.lyricIndex = 0;
    record.wordNumber = -1;
    record.text = hint.word;
    record.lineText = hint.word;
    // x comes from the hint's full width, so the remaining characters don't shift as others
    // vanish. The rect and `contentRect` shrink by the same part, which cuts the text off instead
    // of squeezing it.
    record.rect = {std::trunc(calX(alignment, hint.size.width, 0, view->hostSize().width)), 0,
                   std::trunc(hint.size.width * part), std::trunc(hint.size.height)};
    record.contentRect = {0, 0, part, 1};
    record.percent = 1;
    record.scrollPercent = 1;
    record.textSize = hint.size;
    view->getDrawInfoProvider().push(record);
    return &record;
}
