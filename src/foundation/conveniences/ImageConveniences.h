#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <memory>

// Tinted and round copies of images for the interface.

/// A bitmap of the image's size in points times the main screen's backing
/// scale, filled with `color` wherever the image is opaque, the right way
/// up. Main thread (it reads the screen).
std::shared_ptr<plat::Image> colorize(const plat::Image& image, const plat::Color& color);

/// The image drawn into the oval inscribed in its own bitmap of
/// pixelWidth × pixelHeight, with that size in points; nothing for nothing.
/// Touches only its own bitmap, so any thread may call it.
std::shared_ptr<plat::Image> newRoundImageWithDataAsyncRender(const std::shared_ptr<const plat::Image>& image);
