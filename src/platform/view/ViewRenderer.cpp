#include "platform/view/ViewRenderer.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/primitive/ForEachHeld.h"
#include "platform/view/View.h"

namespace plat {

namespace {

/// From a layer's coordinates (y up) to the coordinates of the view whose
/// bounds it covers, which differ only when the view is flipped.
void flipForView(cairo_t* cr, const View& view) {
    if (!view.isFlipped()) return;
    const Rect b = view.bounds();
    cairo_translate(cr, 0, b.minY() + b.maxY());
    cairo_scale(cr, 1, -1);
}

void drawViewAndSubviews(cairo_t* cr, View& view, bool drawSubviews) {
    cairo_save(cr);
    GraphicsContext context(cr, view.isFlipped());
    view.draw(context, view.bounds());
    cairo_restore(cr);
    if (!drawSubviews) return;
    forEachHeld(view.subviews(), [&](View& sub) { renderViewInSuperview(cr, sub); });
}

/// The view's own content in its own coordinates.
void renderViewContent(cairo_t* cr, View& view) {
    const auto& layer = view.layer();
    if (!layer) {
        drawViewAndSubviews(cr, view, true);
        return;
    }
    // Layer coordinates over the view's bounds.
    cairo_save(cr);
    flipForView(cr, view);
    if (view.isLayerHosting()) {
        renderLayerInSuperlayer(cr, *layer);
        cairo_restore(cr);
        forEachHeld(view.subviews(), [&](View& sub) { renderViewInSuperview(cr, sub); });
        return;
    }
    const PresentedState presented(*layer);
    const LayerState& state = *presented;
    if (!state.hidden) {
        auto inViewSpace = [&](bool subviews) {
            flipForView(cr, view);
            drawViewAndSubviews(cr, view, subviews);
        };
        renderLayerContent(
            cr, *layer, state, [&] { inViewSpace(false); },
            [&] {
                flipForView(cr, view);
                forEachHeld(view.subviews(), [&](View& sub) { renderViewInSuperview(cr, sub); });
            });
    }
    cairo_restore(cr);
}

/// A view without a layer fades as a group; a layer applies its own opacity.
void renderWithAlpha(cairo_t* cr, View& view) {
    const bool fades = !view.layer() && view.alphaValue() < 1;
    if (fades) cairo_push_group(cr);
    renderViewContent(cr, view);
    if (fades) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, view.alphaValue());
    }
}

}  // namespace

void renderViewInSuperview(cairo_t* cr, View& view) {
    if (view.isHidden()) return;
    // The view's coordinates expressed in its superview's: x shifts, y
    // shifts and may turn over.
    const Point o = view.convertPointToSuperview({0, 0});
    const Point up = view.convertPointToSuperview({0, 1});
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_matrix_init(&m, 1, 0, 0, up.y - o.y, o.x, o.y);
    cairo_transform(cr, &m);
    renderWithAlpha(cr, view);
    cairo_restore(cr);
}

Image renderView(View& view, double scale) {
    view.layoutSubtreeIfNeeded();
    view.displayIfNeeded();
    const Rect b = view.bounds();
    Image image(b.size, scale);
    cairo_t* cr = cairo_create(image.surface());
    cairo_scale(cr, scale, scale);
    if (view.isFlipped()) {
        cairo_translate(cr, -b.minX(), -b.minY());
    } else {
        cairo_translate(cr, -b.minX(), b.height() + b.minY());
        cairo_scale(cr, 1, -1);
    }
    // The root draws in its own coordinates: no placement in a superview.
    if (!view.isHidden()) renderWithAlpha(cr, view);
    cairo_destroy(cr);
    return image;
}

}  // namespace plat
