/*
 * Paints a path above whatever the base layer draws in its own part. Colours and line width are
 * registered properties, read at draw time from the presented state. Path and fill rule are plain
 * members, so their setters report the change and ask for a redraw themselves.
 */
#include "platform/layer/ShapeLayer.h"

#include "platform/graphics/GraphicsContext.h"

namespace plat {

ShapeLayer::ShapeLayer() {
    defineProperty("fillColor", Color::black());
    defineProperty("strokeColor", Color::clear());
    defineProperty("lineWidth", 1.0);
}

void ShapeLayer::setPath(Path path) {
    path_ = std::move(path);
    noteChange();
    setNeedsDisplay();
}

void ShapeLayer::setFillRule(FillRule rule) {
    fillRule_ = rule;
    noteChange();
    setNeedsDisplay();
}

void ShapeLayer::drawInContext(GraphicsContext& context) {
    if (!path_.isEmpty()) {
        const PresentedState presented(*this);
        const LayerState& state = *presented;
        const Color fill = extraValue<Color>(state, "fillColor");
        const Color stroke = extraValue<Color>(state, "strokeColor");
        const double width = extraValue<double>(state, "lineWidth");
        cairo_t* cr = context.cairo();
        path_.addTo(cr);
        cairo_set_fill_rule(cr, fillRule_ == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        if (fill.alpha > 0) {
            applyColor(cr, fill, context.isFlipped());
            // The preserving call keeps the path current, so the stroke below can reuse it.
            cairo_fill_preserve(cr);
        }
        if (stroke.alpha > 0 && width > 0) {
            applyColor(cr, stroke, context.isFlipped());
            cairo_set_line_width(cr, width);
            cairo_stroke_preserve(cr);
        }
        // Drops the path that the preserving calls leave on the cairo context, or later drawing
        // there would include it.
        cairo_new_path(cr);
    }
    Layer::drawInContext(context);
}

}  // namespace plat
