#include "platform/graphics/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plat {

void Image::SurfaceDeleter::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

Image::Image(Size points, double scale)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(points.width * scale)),
                                          static_cast<int>(std::ceil(points.height * scale)))),
      size_(points) {}

Image::Image(cairo_surface_t* surface, Size points) : surface_(surface), size_(points) {}

int Image::pixelWidth() const { return cairo_image_surface_get_width(surface_.get()); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(surface_.get()); }

unsigned Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
    cairo_surface_flush(surface_.get());
    const auto* row = cairo_image_surface_get_data(surface_.get()) + y * cairo_image_surface_get_stride(surface_.get());
    const std::uint32_t premultiplied = reinterpret_cast<const std::uint32_t*>(row)[x];
    const unsigned a = premultiplied >> 24;
    if (a == 0) return 0;
    auto channel = [&](int shift) {
        const unsigned c = (premultiplied >> shift) & 0xFF;
        return std::min(255u, (c * 255 + a / 2) / a);
    };
    return a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

bool Image::writePng(const std::filesystem::path& path) const {
    return cairo_surface_write_to_png(surface_.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace plat
