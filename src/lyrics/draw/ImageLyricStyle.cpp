/*
 * Offers the image as a pattern colour under the foreground colour's name.
 */
#include "lyrics/draw/ImageLyricStyle.h"

#include "platform/graphics/Color.h"

std::optional<LyricAttributeKeys> ImageLyricStyle::getAttributeKeys() const {
    return LyricAttributeKeys{NSForegroundColorAttributeName};
}

std::optional<LyricAttributeValues> ImageLyricStyle::getAttributeValues(plat::Size, bool) {
    // The key is still answered without an image; only the values are missing.
    if (!image_) return std::nullopt;
    return LyricAttributeValues{plat::Color::patternOf(image_)};
}
