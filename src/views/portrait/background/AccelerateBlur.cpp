#include "views/portrait/background/AccelerateBlur.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BoxBlur.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr int kBoxSize = 161;
// A cover of any size would otherwise cost four times its pixels, three
// times over, on the main thread.
constexpr double kLongestSide = 1024;

}  // namespace

std::shared_ptr<plat::Image> portraitBlurCanvas(const plat::Image& picture) {
    const plat::Size size = picture.size();
    const double longest = std::max(size.width, size.height);
    if (!(size.width > 0 && size.height > 0)) return nullptr;
    const double fit = longest > kLongestSide ? kLongestSide / longest : 1.0;
    const int wide = std::max(1, static_cast<int>(std::lround(size.width * fit * 2)));
    const int high = std::max(1, static_cast<int>(std::lround(size.height * fit * 2)));
    plat::BitmapContext canvas(wide, high);
    const plat::Rect all{0, 0, static_cast<double>(wide), static_cast<double>(high)};
    // Over the fresh, transparent canvas: the same pixels as a copy, without
    // clearing it first; and the canvas itself is handed on, not a copy.
    picture.draw(canvas.context(), all, {}, plat::CompositeOperation::sourceOver, 1.0, true);
    return std::move(canvas).takeImage(all.size);
}

std::shared_ptr<plat::Image> accelerateBlurWithImage(const std::shared_ptr<plat::Image>& picture) {
    if (!picture) return nullptr;
    const auto canvas = portraitBlurCanvas(*picture);
    if (!canvas) return nullptr;
    const int wide = canvas->pixelWidth();
    const int high = canvas->pixelHeight();
    auto blurred = std::make_shared<plat::Image>(canvas->size(), 1.0);
    if (blurred->pixelWidth() != wide || blurred->pixelHeight() != high || blurred->stride() != canvas->stride()) {
        return nullptr;
    }
    std::uint8_t* out = blurred->data();
    plat::boxBlur(canvas->data(), out, wide, high, canvas->stride(), kBoxSize);
    // The alpha byte is ignored, as the picture is shown opaque.
    for (int y = 0; y < high; ++y) {
        std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * blurred->stride();
        for (int x = 0; x < wide; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + x * 4, 4);
            pixel |= 0xFF000000u;
            std::memcpy(row + x * 4, &pixel, 4);
        }
    }
    blurred->markDirty();
    return blurred;
}
