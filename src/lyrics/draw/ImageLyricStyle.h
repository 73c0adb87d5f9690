/*
 * Declares a style that shares ownership of a read-only image and supplies it as the text's
 * foreground; the image is given at construction and has no setter.
 */
#pragma once

#include "lyrics/draw/BaseLyricStyle.h"

#include "platform/graphics/Image.h"

#include <memory>

/// Fills lyric text with an image, tiled.
class ImageLyricStyle : public BaseLyricStyle {
public:
    explicit ImageLyricStyle(std::shared_ptr<const plat::Image> image) : image_(std::move(image)) {}

    const std::shared_ptr<const plat::Image>& image() const { return image_; }

    std::optional<LyricAttributeKeys> getAttributeKeys() const override;
    /// Nothing without an image.
    std::optional<LyricAttributeValues> getAttributeValues(plat::Size size, bool played) override;

private:
    // May be null, in which case getAttributeValues answers nothing.
    std::shared_ptr<const plat::Image> image_;
};
