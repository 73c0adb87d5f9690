#pragma once

#include "platform/graphics/CairoSurface.h"

#include <cstdint>
#include <memory>

namespace plat {

class Image;

/// A picture shown smaller than it is, filtered once: Cairo's good filter
/// weighs a box of source pixels for every pixel shown, on every frame,
/// while a copy at the size shown is only copied.
///
/// Thread contract: one thread at a time, as its owner's drawing.
class ScaledImageCache {
public:
    /// Paints the picture's pixels over the user-space rectangle (0, 0,
    /// pixel width, pixel height), edges padded, as a direct paint of it
    /// would. When that rectangle is shrunk in some direction and not
    /// turned, the pixels come from a copy filtered for its size and its
    /// place within a device pixel, made again only when the picture, its
    /// generation, the scale or that place changes. Edges between device
    /// pixels take the copy only inside a clip of rectangles on whole pixels;
    /// there the copy's samples may sit a 65,536th of a pixel from the direct
    /// paint's, a level or two on the odd pixel at a hard edge.
    void paint(cairo_t* cr, const std::shared_ptr<Image>& image);

private:
    std::weak_ptr<Image> image_;
    std::uint64_t generation_ = 0;
    /// The matrix the copy was filtered through.
    cairo_matrix_t key_{};
    CairoSurface copy_;
};

}  // namespace plat
