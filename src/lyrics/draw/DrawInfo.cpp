/*
 * Resets a pooled record's line, text, rectangles and lyric index.
 */
#include "lyrics/draw/DrawInfo.h"

void DrawInfo::clear() {
    line = -1;
    text.clear();
    rect = {};
    contentRect = {};
    lyricIndex = 0;
}
