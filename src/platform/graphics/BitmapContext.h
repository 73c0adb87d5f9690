#pragma once

#include "platform/graphics/CairoSurface.h"
#include "platform/graphics/GraphicsContext.h"

#include <memory>

namespace plat {

class Image;

/// A transparent ARGB32 bitmap of the given pixels with a graphics context
/// on it whose user space is those pixels: y up from the bottom edge, or y
/// down from the top when flipped.
class BitmapContext {
public:
    BitmapContext(int pixelsWide, int pixelsHigh, bool flipped = false);

    GraphicsContext& context() { return *context_; }
    int pixelsWide() const { return cairo_image_surface_get_width(surface_.get()); }
    int pixelsHigh() const { return cairo_image_surface_get_height(surface_.get()); }

    /// A copy of the pixels drawn so far, `points` large.
    std::shared_ptr<Image> makeImage(Size points) const;
    /// The bitmap itself, `points` large, when the drawing is done: no copy.
    std::shared_ptr<Image> takeImage(Size points) &&;

private:
    CairoSurface surface_;
    std::unique_ptr<GraphicsContext> context_;
};

}  // namespace plat
