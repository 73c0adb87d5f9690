#pragma once

#include "platform/view/Geometry.h"

#include <filesystem>
#include <memory>

typedef struct _cairo_surface cairo_surface_t;

namespace plat {

/// A bitmap: a Cairo ARGB32 surface (premultiplied alpha) with a size in
/// points; the surface has size × scale pixels.
class Image {
public:
    /// A transparent image; pixel sizes are rounded up.
    Image(Size points, double scale);
    /// Takes over a surface made elsewhere; `points` is its size in points.
    Image(cairo_surface_t* surface, Size points);

    const Size& size() const { return size_; }
    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return pixelWidth() / (size_.width > 0 ? size_.width : 1); }
    cairo_surface_t* surface() const { return surface_.get(); }

    /// One pixel, unpremultiplied, as 0xAARRGGBB; 0 outside the bitmap.
    unsigned pixel(int x, int y) const;
    /// False when the file cannot be written.
    bool writePng(const std::filesystem::path& path) const;

private:
    struct SurfaceDeleter {
        void operator()(cairo_surface_t* surface) const;
    };
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
    Size size_;
};

}  // namespace plat
