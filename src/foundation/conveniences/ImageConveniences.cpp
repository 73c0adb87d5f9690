/*
 * Both functions draw into a fresh bitmap through a clip and leave the source image unchanged.
 * They differ in units: `colorize` works in points scaled to the screen, the round copy in the
 * source's pixels.
 */
#include "foundation/conveniences/ImageConveniences.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "platform/view/Screen.h"

#include <cmath>

std::shared_ptr<plat::Image> colorize(const plat::Image& image, const plat::Color& color) {
    const auto scale = static_cast<float>(plat::Screen::mainScreen()->backingScaleFactor());
    const plat::Size points = image.size();
    // Rounded up so that a fractional edge keeps its pixels: 10.25 points at scale 2 are 20.5
    // pixels, which become 21.
    plat::BitmapContext bitmap(static_cast<int>(std::ceil(points.width * scale)),
                               static_cast<int>(std::ceil(points.height * scale)));
    plat::GraphicsContext& context = bitmap.context();
    {
        const plat::GraphicsContext::MakeCurrent current(context);
        context.saveGraphicsState();
        // From here on coordinates are in points, so the rectangle of the image's size covers the
        // scaled bitmap.
        context.scale(scale, scale);
        const plat::Rect rect{{0, 0}, points};
        // The mask has to be set before the fill, which would otherwise colour the whole
        // rectangle.
        context.clipToMask(rect, image);
        context.setFillColor(color);
        context.fillRect(rect);
        context.restoreGraphicsState();
    }
    return bitmap.makeImage(points);
}

std::shared_ptr<plat::Image> newRoundImageWithDataAsyncRender(const std::shared_ptr<const plat::Image>& image) {
    if (!image) return nullptr;
    const int width = image->pixelWidth();
    const int height = image->pixelHeight();
    plat::BitmapContext bitmap(width, height);
    plat::GraphicsContext& context = bitmap.context();
    {
        const plat::GraphicsContext::MakeCurrent current(context);
        context.saveGraphicsState();
        const plat::Rect rect{0, 0, static_cast<double>(width), static_cast<double>(height)};
        // An image that is not square gets an ellipse, not a circle: 200 × 100 pixels keep both
        // dimensions.
        context.clip(plat::Path::oval(rect));
        image->draw(context, rect, {}, plat::CompositeOperation::sourceOver, 1.0, true);
        context.restoreGraphicsState();
    }
    // Pixels are taken as points here, so a 64-pixel image shown at 32 points comes back 64 points
    // wide.
    return bitmap.makeImage({static_cast<double>(width), static_cast<double>(height)});
}
