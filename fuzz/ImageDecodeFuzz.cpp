// Covers and singer photos arrive from the network. Whatever the bytes, the
// decoder answers a bitmap within the size limits or a reason, never both.
#include "platform/graphics/ImageDecoder.h"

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
    }
    return 0;
}
