// Covers and singer photos arrive from the network. Whatever the bytes, the
// decoder answers a bitmap within the size limits or a reason, never both;
// decoded for a small view, the same bytes decode as well, to a bitmap that
// covers the view and is no larger than the full one.
#include "platform/graphics/ImageDecoder.h"

#include <algorithm>
#include <cstdint>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const plat::DecodedBitmap decoded = plat::decodeImage({data, size});
    Require(!decoded.surface != decoded.error.empty());
    if (decoded.surface) {
        cairo_surface_t* surface = decoded.surface.get();
        Require(cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32);
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        Require(width > 0 && height > 0 && width <= plat::kMaxImageSide && height <= plat::kMaxImageSide);
        Require(std::int64_t{width} * height <= plat::kMaxImagePixels);

        constexpr plat::PixelSize kShown{7, 5};
        const plat::DecodedBitmap scaled = plat::decodeImage({data, size}, kShown);
        Require(scaled.surface != nullptr);
        const int scaledWidth = cairo_image_surface_get_width(scaled.surface.get());
        const int scaledHeight = cairo_image_surface_get_height(scaled.surface.get());
        Require(cairo_image_surface_get_format(scaled.surface.get()) == CAIRO_FORMAT_ARGB32);
        Require(scaledWidth <= width && scaledHeight <= height);
        Require(scaledWidth >= std::min(kShown.width, width) && scaledHeight >= std::min(kShown.height, height));
    }
    return 0;
}
