#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <cairo.h>

#include <memory>
#include <vector>

namespace controls_test {

/// An image of `size` points at one pixel per point, painted in `color`.
inline std::shared_ptr<plat::Image> solid(const plat::Size& size, const plat::Color& color) {
    auto image = std::make_shared<plat::Image>(size, 1.0);
    cairo_t* cr = cairo_create(image->surface());
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_paint(cr);
    cairo_destroy(cr);
    image->markDirty();
    return image;
}

/// A strip of equal frames side by side, one per colour, from the left.
inline std::shared_ptr<plat::Image> strip(const plat::Size& frame, const std::vector<plat::Color>& colors) {
    auto image =
        std::make_shared<plat::Image>(plat::Size{frame.width * static_cast<double>(colors.size()), frame.height}, 1.0);
    cairo_t* cr = cairo_create(image->surface());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const auto& c = colors[i];
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_rectangle(cr, frame.width * static_cast<double>(i), 0, frame.width, frame.height);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    image->markDirty();
    return image;
}

/// An icon in `color`, opaque in its left half below its top 4 rows: the rest
/// is see-through, so it shows which way up it is drawn.
inline std::shared_ptr<plat::Image> lowerLeftIcon(const plat::Size& size, const plat::Color& color) {
    auto image = std::make_shared<plat::Image>(size, 1.0);
    cairo_t* cr = cairo_create(image->surface());
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_rectangle(cr, 0, 4, size.width / 2, size.height - 4);
    cairo_fill(cr);
    cairo_destroy(cr);
    image->markDirty();
    return image;
}

}  // namespace controls_test
