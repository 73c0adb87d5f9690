/*
 * Keeps colour stops with one location per colour and paints them as a Cairo linear pattern over
 * the clip area, with the context's shadow.
 */
#include "platform/graphics/Gradient.h"

#include "platform/graphics/GraphicsContext.h"

namespace plat {

// Three colours get 0, 0.5 and 1. A single one gets 0, since dividing by count − 1 would be 0/0.
Gradient::Gradient(std::vector<Color> colors, std::vector<double> locations)
    : colors_(std::move(colors)), locations_(std::move(locations)) {
    if (locations_.size() == colors_.size()) return;
    locations_.clear();
    for (std::size_t i = 0; i < colors_.size(); ++i) {
        locations_.push_back(colors_.size() > 1 ? static_cast<double>(i) / static_cast<double>(colors_.size() - 1) : 0);
    }
}

void Gradient::drawLinear(GraphicsContext& context, Point start, Point end) const {
    if (colors_.empty()) return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (std::size_t i = 0; i < colors_.size(); ++i) {
        const Color& c = colors_[i];
        cairo_pattern_add_color_stop_rgba(pattern, locations_[i], c.red, c.green, c.blue, c.alpha);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    context.drawShadowed([pattern](cairo_t* cr) {
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
    });
    // Drops only our own reference; `cairo_set_source` took another.
    cairo_pattern_destroy(pattern);
}

}  // namespace plat
