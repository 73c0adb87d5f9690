/*
 * Places the playing line and a neighbour in two rows, or the playing line and the countdown hint
 * when a hint precedes it. `updateLayout` picks the lines, `isSecondLine` finds the row, and
 * `rowBaseY` gives the height from which `layOut` stacks a line's entries. The base class builds
 * each record with y at 0, and y is set here afterwards. The helpers rely on `updateLayout` having
 * found a delegate first.
 */
#include "lyrics/view/DoubleLayerLayout.h"

#include "lyrics/view/LyricDelegate.h"
#include "lyrics/view/LyricTime.h"
#include "lyrics/view/LyricView.h"

#include <cmath>

namespace {

// The hint stands this many font sizes above its own height.
constexpr double kHintRaise = 1.2000000476837158;

}  // namespace

double DoubleLayerLayout::fontSize() const {
    const auto view = lyricView_.lock();
    return view ? view->fontSize() : -1;
}

bool DoubleLayerLayout::isSecondLine(std::int64_t line) const {
    if (line < 0) return false;
    if (line == 0) return true;
    const auto view = delegate();
    std::int64_t restart = 0;
    for (std::int64_t index = line; view && index >= 1; --index) {
        if (view->isNeedShowHint(static_cast<std::uint64_t>(index))) {
            restart = index;
            break;
        }
    }
    return (line - restart) % 2 == 0;
}

void DoubleLayerLayout::updateLayout() {
    const auto view = delegate();
    if (!view) return;
    const LineInfo playing = view->getPlayingLine();
    const std::int64_t line = playing.line;
    if (line < 0 || view->getLineWord(line).empty()) return;
    const std::int64_t tick = view->getPlayTick();
    const bool second = isSecondLine(line);

    if (playing.kind == LineKind::AfterHint) {
        if (DrawInfo* hint = calLyricInfo(kHintLine, LineAlignment::Left, tick)) {
            const double size = fontSize();
            hint->rect.origin.y = hint->rect.size.height + (size > 0 ? kHintRaise * size : 0);
        }
    } else {
        std::int64_t other = line + 1;
        if (line > 0) {
            const auto& previous = view->getLineWord(line - 1);
            const std::int64_t begin = view->getLineWord(line).front().begin;
            const bool inPause = !previous.empty() &&
                                 lyrictime::add(previous.front().begin, previous.front().duration) <= tick &&
                                 tick < begin;
            if (!inPause) {
                const bool last = line + 1 == static_cast<std::int64_t>(view->getLyricTextCount());
                other = tick < begin || last ? line - 1 : line + 1;
            }
        }
        const bool exists = other < static_cast<std::int64_t>(view->getLyricTextCount());
        // A hint before the next line restarts the count, so both lines may claim the second row;
        // the neighbour then stays away until its own turn.
        if (exists && !(second && isSecondLine(other))) layOut(other, !second, tick);
    }
    layOut(line, second, tick);
}

// The base of the lowest entry; `layOut` adds the record's height to it for the first row. Two
// entries 20 high with a space of 4 make a block of 44.
double DoubleLayerLayout::rowBaseY(bool second, double count, double firstHeight) const {
    const auto view = delegate();
    const double height = view->hostSize().height;
    const double whole = std::trunc(height);
    const double half = std::trunc(height / 2);
    const double block = (count - 1) * static_cast<double>(lineSpace()) + count * firstHeight;
    switch (verType_) {
        case RowPlacement::Edges: return second ? 0 : whole - block;
        case RowPlacement::Middle: return second ? half : half - block;
        case RowPlacement::UpperHalf: return second ? half - block : whole - block;
        case RowPlacement::NearBottom: break;
    }
    const double size = fontSize();
    return second ? 42 : (size > 0 ? 42 + size : 62);
}

void DoubleLayerLayout::layOut(std::int64_t line, bool second, std::int64_t tick) {
    const auto view = delegate();
    const auto& infos = view->getLineWord(line);
    if (infos.empty()) return;
    LineAlignment alignment = LineAlignment::Left;
    switch (type_) {
        case RowAlignment::Right: alignment = LineAlignment::Right; break;
        case RowAlignment::Centre: alignment = LineAlignment::Centre; break;
        case RowAlignment::SecondRight: alignment = second ? LineAlignment::Right : LineAlignment::Left; break;
        case RowAlignment::SecondLeft: alignment = second ? LineAlignment::Left : LineAlignment::Right; break;
        case RowAlignment::Left: break;
    }
    const auto count = static_cast<double>(infos.size());
    const double firstHeight = infos.front().size.height;
    const auto space = static_cast<double>(lineSpace());
    double y = 0;
    if (view->getLyricTextCount() == 1) {
        // A lyric with a single line ignores both schemes: one entry 20 high in a view 200 high
        // gets y 90.
        alignment = LineAlignment::Centre;
        y = view->hostSize().height / 2 - (count - 1) * space - 0.5 * count * firstHeight;
    } else {
        y = rowBaseY(second, count, firstHeight);
    }
    // Runs from the last entry to the first because y grows upwards, which leaves the first entry
    // on top. Each y is cut to a whole number before the next is derived from it.
    for (std::size_t index = infos.size(); index-- > 0;) {
        const double rowY = std::trunc(y);
        if (DrawInfo* record = calLyricLineRect(infos[index], alignment, index, 1, true, 1, tick)) {
            record->rect.origin.y = rowY + (second ? 0 : record->rect.size.height);
        }
        y = rowY + infos[index].size.height + space;
    }
}
