/*
 * Contributes the font alone, as one key and one value, whatever the size or played state passed
 * in.
 */
#include "lyrics/draw/FontLyricStyle.h"

FontLyricStyle::FontLyricStyle() : font_(plat::Font::systemFont(kDefaultSize)) {}

FontLyricStyle::FontLyricStyle(plat::Font font) : font_(std::move(font)) {}

std::optional<LyricAttributeKeys> FontLyricStyle::getAttributeKeys() const {
    return LyricAttributeKeys{NSFontAttributeName};
}

std::optional<LyricAttributeValues> FontLyricStyle::getAttributeValues(plat::Size, bool) {
    return LyricAttributeValues{font_};
}
