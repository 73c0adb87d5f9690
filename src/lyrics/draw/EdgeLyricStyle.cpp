/*
 * Supplies the outline's colour and width as two lists, keys and values, matched by position.
 */
#include "lyrics/draw/EdgeLyricStyle.h"

#include <cstdlib>
#include <limits>

// The most negative width has no positive counterpart; it takes the next one.
EdgeLyricStyle::EdgeLyricStyle(std::int64_t width, plat::Color color)
    : edgeWidth_(width == std::numeric_limits<std::int64_t>::min() ? -std::numeric_limits<std::int64_t>::max()
                                                                   : -std::llabs(width)),
      edgeColor_(std::move(color)) {}

std::optional<LyricAttributeKeys> EdgeLyricStyle::getAttributeKeys() const {
    return LyricAttributeKeys{NSStrokeColorAttributeName, NSStrokeWidthAttributeName};
}

// Colour first and width second, as in the keys. The width becomes a double, the number kind that
// textAttributes looks for.
std::optional<LyricAttributeValues> EdgeLyricStyle::getAttributeValues(plat::Size, bool) {
    return LyricAttributeValues{edgeColor_, static_cast<double>(edgeWidth_)};
}
