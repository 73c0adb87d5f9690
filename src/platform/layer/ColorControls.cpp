/*
 * Finds the brightness that a filter list asks for and adds it to the pixels of a cairo surface in
 * place. The two steps are separate: the caller passes the value found by the first to the second.
 */
#include "platform/layer/ColorControls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plat {

std::optional<double> colorControlsBrightness(const std::vector<Filter>& filters) {
    std::optional<double> brightness;
    for (const auto& filter : filters) {
        if (filter.type != kColorControlsFilter) continue;
        const auto it = filter.parameters.find(kInputBrightness);
        if (it == filter.parameters.end()) continue;
        // A value of another type than double is passed over, so an earlier filter's brightness
        // stays in force.
        if (const auto* value = std::get_if<double>(&it->second)) brightness = *value;
    }
    return brightness;
}

void applyBrightness(cairo_surface_t* surface, double brightness) {
    cairo_surface_t* image = cairo_surface_map_to_image(surface, nullptr);
    if (cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int width = cairo_image_surface_get_width(image);
        const int height = cairo_image_surface_get_height(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint32_t pixel;
                // Cairo keeps ARGB32 as native-endian 32-bit words, so reading whole words puts
                // alpha in the top byte on any machine.
                std::memcpy(&pixel, data + y * stride + x * 4, sizeof pixel);
                const double alpha = pixel >> 24;
                if (alpha == 0) continue;
                // Premultiplied: channel / alpha + brightness, clamped, times alpha.
                std::uint32_t out = pixel & 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    const double channel = (pixel >> shift) & 0xFF;
                    // With alpha 128, channel 64 and brightness 0.25 this gives 64 + 32 = 96.
                    // Brightness 0.9 would give 179.2 and is cut to 128, since a premultiplied
                    // channel must not exceed its alpha.
                    const double lifted = std::clamp(channel + brightness * alpha, 0.0, alpha);
                    out |= static_cast<std::uint32_t>(std::lround(lifted)) << shift;
                }
                std::memcpy(data + y * stride + x * 4, &out, sizeof out);
            }
        }
        cairo_surface_mark_dirty(image);
    }
    cairo_surface_unmap_image(surface, image);
}

}  // namespace plat
