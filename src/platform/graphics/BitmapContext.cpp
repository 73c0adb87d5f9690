/*
 * Owns an ARGB32 surface with a graphics context on it, and turns the pixels into an image by
 * copying them or by giving the surface away. `takeImage` leaves the object without its context
 * and surface, so it must be the last call.
 */
#include "platform/graphics/BitmapContext.h"

#include "platform/graphics/Image.h"

#include <algorithm>

namespace plat {

BitmapContext::BitmapContext(int pixelsWide, int pixelsHigh, bool flipped)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(pixelsWide, 0), std::max(pixelsHigh, 0))) {
    const Cairo cr(cairo_create(surface_.get()));
    // Moves the origin to the bottom edge and turns y upwards: in a bitmap 100 high, y 0 lands on
    // device row 100 and y 100 on row 0.
    if (!flipped) {
        cairo_translate(cr.get(), 0, pixelsHigh);
        cairo_scale(cr.get(), 1, -1);
    }
    context_ = std::make_unique<GraphicsContext>(cr.get(), flipped);
}

std::shared_ptr<Image> BitmapContext::makeImage(Size points) const {
    cairo_surface_flush(surface_.get());
    CairoSurface copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide(), pixelsHigh()));
    const Cairo cr(cairo_create(copy.get()));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr.get(), surface_.get(), 0, 0);
    cairo_paint(cr.get());
    cairo_surface_flush(copy.get());
    return std::make_shared<Image>(copy.release(), points);
}

std::shared_ptr<Image> BitmapContext::takeImage(Size points) && {
    // The context holds the surface too; it must not draw into the picture.
    context_.reset();
    cairo_surface_flush(surface_.get());
    return std::make_shared<Image>(surface_.release(), points);
}

}  // namespace plat
