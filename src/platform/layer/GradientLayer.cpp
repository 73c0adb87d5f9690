/*
 * Fills the layer's bounds with a cairo gradient and then calls the base class, so a delegate's
 * drawing lands on top. The colours and locations are plain members whose setters mark the layer
 * for display, while the two points live in the layer state and are read as presented, which lets
 * them animate.
 */
#include "platform/layer/GradientLayer.h"

#include "platform/graphics/GraphicsContext.h"

namespace plat {

GradientLayer::GradientLayer() {
    // The getters look these keys up without checking for a miss, so both must be defined before
    // any use.
    defineProperty("startPoint", Point{0.5, 0});
    defineProperty("endPoint", Point{0.5, 1});
}

void GradientLayer::setColors(std::vector<Color> colors) {
    colors_ = std::move(colors);
    noteChange();
    setNeedsDisplay();
}

void GradientLayer::setLocations(std::vector<double> locations) {
    locations_ = std::move(locations);
    noteChange();
    setNeedsDisplay();
}

void GradientLayer::drawInContext(GraphicsContext& context) {
    if (!colors_.empty()) {
        const PresentedState presented(*this);
        const LayerState& state = *presented;
        const Rect b = state.bounds;
        const Point start = extraValue<Point>(state, "startPoint");
        const Point end = extraValue<Point>(state, "endPoint");
        // Unit points are scaled into the bounds: with minX 10 and width 200, a start x of 0.5
        // becomes 110.
        cairo_pattern_t* gradient =
            cairo_pattern_create_linear(b.minX() + start.x * b.width(), b.minY() + start.y * b.height(),
                                        b.minX() + end.x * b.width(), b.minY() + end.y * b.height());
        // Without one location per colour, three colours fall at 0, 0.5 and 1, and a single colour
        // at 0.
        const bool placed = locations_.size() == colors_.size();
        for (std::size_t i = 0; i < colors_.size(); ++i) {
            const double spread =
                colors_.size() > 1 ? static_cast<double>(i) / static_cast<double>(colors_.size() - 1) : 0;
            const Color& c = colors_[i];
            cairo_pattern_add_color_stop_rgba(gradient, placed ? locations_[i] : spread, c.red, c.green, c.blue,
                                              c.alpha);
        }
        cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
        cairo_t* cr = context.cairo();
        cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
        cairo_set_source(cr, gradient);
        cairo_fill(cr);
        // The context holds its own reference to its source, so this gives up only the local one.
        cairo_pattern_destroy(gradient);
    }
    Layer::drawInContext(context);
}

}  // namespace plat
