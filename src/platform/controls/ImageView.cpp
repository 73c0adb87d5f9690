/*
 * Fits an image into the bounds and paints it there. imageRect works out the destination in view
 * coordinates; draw turns it into a cairo transform from image pixels and paints through the
 * scaled cache.
 */
#include "platform/controls/ImageView.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <algorithm>

namespace plat {

void ImageView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setImageScaling(ImageScaling scaling) {
    scaling_ = scaling;
    setNeedsDisplay();
}

Rect ImageView::imageRect() const {
    const Rect b = bounds();
    if (!image_) return {};
    const Size s = image_->size();
    // An image with no size would divide by zero below, so it fills the bounds.
    if (scaling_ == ImageScaling::AxesIndependently || s.width <= 0 || s.height <= 0) return b;
    double scale = std::min(b.width() / s.width, b.height() / s.height);
    if (scaling_ == ImageScaling::None) scale = 1;
    // In 100 by 100 bounds, a 200 by 100 image gets 0.5 and shows 50 high from y 25; a 50 by 50
    // one stays at 1, not 2.
    if (scaling_ == ImageScaling::ProportionallyDown) scale = std::min(scale, 1.0);
    const Size shown{s.width * scale, s.height * scale};
    return {b.midX() - shown.width / 2, b.midY() - shown.height / 2, shown.width, shown.height};
}

void ImageView::draw(GraphicsContext& context, const Rect& /*dirtyRect*/) {
    if (!image_ || image_->pixelWidth() <= 0 || image_->pixelHeight() <= 0) return;
    const Rect r = imageRect();
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    // Bitmap rows run downward: stand the image upright in an unflipped view.
    if (context.isFlipped()) {
        cairo_translate(cr, r.minX(), r.minY());
        cairo_scale(cr, r.width() / image_->pixelWidth(), r.height() / image_->pixelHeight());
    } else {
        cairo_translate(cr, r.minX(), r.maxY());
        cairo_scale(cr, r.width() / image_->pixelWidth(), -r.height() / image_->pixelHeight());
    }
    scaled_.paint(cr, image_);
    cairo_restore(cr);
}

}  // namespace plat
