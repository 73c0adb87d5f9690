/*
 * Stacks the playing line's entries from the bottom up, last entry first, so the first ends on
 * top.
 */
#include "lyrics/view/OneLineLayerLayout.h"

#include "lyrics/view/LyricDelegate.h"

#include <cmath>

void OneLineLayerLayout::updateLayout() {
    const auto view = delegate();
    if (!view) return;
    // The kind is not read: this layout never draws the hint.
    const LineInfo playing = view->getPlayingLine();
    if (playing.line < 0) return;
    const auto& infos = view->getLineWord(playing.line);
    if (infos.empty()) return;

    const auto count = static_cast<double>(infos.size());
    const auto space = static_cast<double>(lineSpace());
    // In a view 100 high, two entries of 20 with a space of 4 start at 50 - 4 - 20 = 26, and the
    // upper one sits at 50.
    double y = std::round(view->hostSize().height / 2 - space * (count - 1) - 0.5 * count * infos.front().size.height);
    const std::int64_t tick = view->getPlayTick();
    for (std::size_t index = infos.size(); index-- > 0;) {
        if (DrawInfo* record = calLyricLineRect(infos[index], lineLayoutType_, index, 1, true, 1, tick)) {
            record->rect.origin.y = y;
        }
        y += infos[index].size.height + space;
    }
}
