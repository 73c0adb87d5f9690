/*
 * Turns a view into the pixel data a tray host reads over the bus. A view is rendered at scales 1
 * and 2, each drawing is centred in a square, and cairo's premultiplied words become plain alpha,
 * red, green, blue bytes. The update step keeps the new set only if it differs from the stored
 * one, and the property value is built from what was stored last, so it is empty until the first
 * update.
 */
#include "platform/desktop/TrayIcon.h"

#include "platform/graphics/Image.h"
#include "platform/view/StatusBar.h"
#include "platform/view/View.h"
#include "platform/view/ViewRenderer.h"

#include <gio/gio.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

TrayPixmap renderTrayPixmap(View& view, double scale) {
    const Image drawn = renderView(view, scale);
    const int side = static_cast<int>(std::lround(StatusBar::kThickness * scale));
    cairo_surface_t* square = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(square);
    // Rounded down to whole pixels, so the drawing is not resampled: 19 pixels in a square of 24
    // start at 2, not 2.5. A drawing larger than the square gets a negative offset and loses both
    // edges.
    cairo_set_source_surface(cr, drawn.surface(), std::floor((side - drawn.pixelWidth()) / 2.0),
                             std::floor((side - drawn.pixelHeight()) / 2.0));
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo must finish pending drawing before its pixel memory is read directly.
    cairo_surface_flush(square);

    TrayPixmap pixmap{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4)};
    const auto* rows = cairo_image_surface_get_data(square);
    const int stride = cairo_image_surface_get_stride(square);
    auto* out = pixmap.argb.data();
    for (int y = 0; y < side; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < side; ++x, out += 4) {
            // Cairo stores a pixel as one word in native byte order, so shifting the word gives
            // the right channels on either kind of machine.
            const std::uint32_t premultiplied = row[x];
            const unsigned a = premultiplied >> 24;
            out[0] = static_cast<std::uint8_t>(a);
            // A fully transparent pixel has no colour to recover, and dividing by its alpha would
            // be a division by zero.
            if (a == 0) {
                out[1] = out[2] = out[3] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const unsigned value = (premultiplied >> (16 - 8 * c)) & 0xFF;
                // Undoes the premultiplication, rounding to nearest: a stored 64 at alpha 128
                // gives (16320 + 64) / 128 = 128. The cap keeps a channel above its alpha from
                // wrapping in the byte.
                out[1 + c] = static_cast<std::uint8_t>(std::min(255u, (value * 255 + a / 2) / a));
            }
        }
    }
    cairo_surface_destroy(square);
    return pixmap;
}

bool TrayIcon::update(View& view) {
    std::vector<TrayPixmap> now{renderTrayPixmap(view, 1), renderTrayPixmap(view, 2)};
    if (now == pixmaps_) return false;
    pixmaps_ = std::move(now);
    return true;
}

GVariant* TrayIcon::pixmapValue() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& pixmap : pixmaps_) {
        // GLib copies the bytes here, so the value does not depend on `pixmaps_` afterwards. The
        // new array is floating, and the builder takes it over through `@ay`.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
    }
    return g_variant_builder_end(&builder);
}

}  // namespace plat
