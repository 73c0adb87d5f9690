#include "platform/graphics/ScaledImageCache.h"

#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace plat {
namespace {

/// Where the picture lands in the target's pixels: the user-to-pixel
/// matrix, and the whole pixels its rectangle touches.
struct Landing {
    cairo_matrix_t user;
    cairo_matrix_t toPixels;
    int left;
    int top;
    int width;
    int height;
    double deviceScaleX;
    double deviceScaleY;
    double offsetX;
    double offsetY;
};

// A place a hair off whole pixels counts as on them, as its edges cover no
// part of a pixel to speak of.
constexpr double kHair = 1e-6;
double down(double v) { return std::floor(v + kHair); }
double up(double v) { return std::ceil(v - kHair); }
bool whole(double v) { return std::abs(v - std::round(v)) < kHair; }

/// Whether the clip in force is rectangles on whole device pixels.
bool clipOnWholePixels(cairo_t* cr, const cairo_matrix_t& toPixels) {
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    bool onWholePixels = clip->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; onWholePixels && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        double x0 = r.x;
        double y0 = r.y;
        double x1 = r.x + r.width;
        double y1 = r.y + r.height;
        cairo_matrix_transform_point(&toPixels, &x0, &y0);
        cairo_matrix_transform_point(&toPixels, &x1, &y1);
        onWholePixels = whole(x0) && whole(y0) && whole(x1) && whole(y1);
    }
    cairo_rectangle_list_destroy(clip);
    return onWholePixels;
}

/// The landing of a picture `width` × `height` pixels shrunk in some
/// direction without turning; nothing otherwise.
std::optional<Landing> landing(cairo_t* cr, int width, int height) {
    Landing at{};
    cairo_get_matrix(cr, &at.user);
    at.toPixels = at.user;
    cairo_surface_t* target = cairo_get_group_target(cr);
    cairo_surface_get_device_scale(target, &at.deviceScaleX, &at.deviceScaleY);
    cairo_surface_get_device_offset(target, &at.offsetX, &at.offsetY);
    cairo_matrix_t& m = at.toPixels;
    m.xx *= at.deviceScaleX;
    m.xy *= at.deviceScaleX;
    m.x0 = m.x0 * at.deviceScaleX + at.offsetX;
    m.yx *= at.deviceScaleY;
    m.yy *= at.deviceScaleY;
    m.y0 = m.y0 * at.deviceScaleY + at.offsetY;
    if (m.xy != 0 || m.yx != 0 || m.xx == 0 || m.yy == 0) return std::nullopt;
    if (std::abs(m.xx) >= 1 && std::abs(m.yy) >= 1) return std::nullopt;
    const double x0 = m.x0;
    const double x1 = m.x0 + m.xx * width;
    const double y0 = m.y0;
    const double y1 = m.y0 + m.yy * height;
    at.left = static_cast<int>(down(std::min(x0, x1)));
    at.top = static_cast<int>(down(std::min(y0, y1)));
    at.width = static_cast<int>(up(std::max(x0, x1))) - at.left;
    at.height = static_cast<int>(up(std::max(y0, y1))) - at.top;
    if (at.width <= 0 || at.height <= 0) return std::nullopt;
    // Edges between pixels are baked into the copy as partial coverage,
    // which gives the direct paint's pixels only where no clip cuts the
    // same pixel.
    const bool onWholePixels = whole(x0) && whole(x1) && whole(y0) && whole(y1);
    if (!onWholePixels && !clipOnWholePixels(cr, m)) return std::nullopt;
    return at;
}

void paintPadded(cairo_t* cr, const Image& image) {
    cairo_rectangle(cr, 0, 0, image.pixelWidth(), image.pixelHeight());
    cairo_clip(cr);
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
}

}  // namespace

void ScaledImageCache::paint(cairo_t* cr, const std::shared_ptr<Image>& image) {
    cairo_save(cr);
    const auto at = landing(cr, image->pixelWidth(), image->pixelHeight());
    if (!at) {
        paintPadded(cr, *image);
        cairo_restore(cr);
        return;
    }
    const cairo_matrix_t& m = at->toPixels;
    const cairo_matrix_t moved{m.xx, m.yx, m.xy, m.yy, m.x0 - at->left, m.y0 - at->top};
    if (!copy_ || image_.lock() != image || generation_ != image->generation() || key_.xx != moved.xx ||
        key_.yy != moved.yy || key_.x0 != moved.x0 || key_.y0 != moved.y0) {
        // The same user matrix and device scale, moved by whole pixels to
        // the copy's corner: the direct paint's samples and edge coverage,
        // to the rounding of a moved matrix.
        copy_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, at->width, at->height));
        cairo_surface_set_device_scale(copy_.get(), at->deviceScaleX, at->deviceScaleY);
        const Cairo scaled(cairo_create(copy_.get()));
        cairo_matrix_t user = at->user;
        user.x0 += (at->offsetX - at->left) / at->deviceScaleX;
        user.y0 += (at->offsetY - at->top) / at->deviceScaleY;
        cairo_set_matrix(scaled.get(), &user);
        paintPadded(scaled.get(), *image);
        cairo_surface_flush(copy_.get());
        image_ = image;
        generation_ = image->generation();
        key_ = moved;
    }
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, copy_.get(), (at->left - at->offsetX) / at->deviceScaleX,
                             (at->top - at->offsetY) / at->deviceScaleY);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace plat
