/*
 * Turns a tree of layers into cairo calls by recursion: a layer is placed in its superlayer's
 * coordinates, then its content is drawn, which draws its sublayers and mask the same way.
 * Geometry and colours come from the presented state, so running animations show. A layer with
 * brightness, a mask or opacity below 1 is painted into an offscreen group, clipped to a computed
 * extent, and those effects are applied to the finished group in that order. A per-thread pointer,
 * set while a recording lives, collects where pictures land.
 */
#include "platform/layer/LayerRenderer.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/layer/ColorControls.h"
#include "platform/layer/Layer.h"
#include "platform/primitive/ForEachHeld.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace plat {

namespace {

// Adds a path without painting it; the caller fills, strokes or clips. The radius is held to half
// the shorter side so that opposite corners cannot overlap: 8 in a 40 by 10 rectangle becomes 5.
void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    constexpr double kQuarter = 1.5707963267948966;
    // Without a new sub-path, cairo would draw a line from any current point to the first arc. The
    // arcs' rising angles let cairo join each to the next with a straight side.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -kQuarter, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, kQuarter);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, kQuarter, 2 * kQuarter);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, 2 * kQuarter, 3 * kQuarter);
    cairo_close_path(cr);
}

// The list of the innermost live PictureRecording on this thread, or null when nothing is
// recorded. Not owned.
thread_local std::vector<DrawnPicture>* gRecording = nullptr;

/// The device pixels the user-space rectangle `r` touches.
Rect deviceBox(cairo_t* cr, const Rect& r) {
    // All four corners are mapped, since under a rotation any of them may be the outermost.
    // Rounding goes outward: 10.2 to 20.5 becomes 10 to 21.
    double xs[] = {r.minX(), r.maxX(), r.maxX(), r.minX()};
    double ys[] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
    const double left = std::floor(*std::min_element(std::begin(xs), std::end(xs)));
    const double top = std::floor(*std::min_element(std::begin(ys), std::end(ys)));
    const double right = std::ceil(*std::max_element(std::begin(xs), std::end(xs)));
    const double bottom = std::ceil(*std::max_element(std::begin(ys), std::end(ys)));
    return {left, top, right - left, bottom - top};
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

/// Where the contents go in the bounds, for a source of `content` points.
Rect placeContents(const std::string& gravity, const Rect& b, const Size& content) {
    // For content of 200 by 200 in bounds of 100 by 50 the ratios are 0.5 and 0.25: filling takes
    // 0.5 and gives 100 by 100, fitting takes 0.25 and gives 50 by 50, both centred.
    const bool fill = gravity == "resizeAspectFill";
    if ((fill || gravity == "resizeAspect") && content.width > 0 && content.height > 0) {
        const double across = b.width() / content.width;
        const double down = b.height() / content.height;
        const double scale = fill ? std::max(across, down) : std::min(across, down);
        const Size s{content.width * scale, content.height * scale};
        return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
    }
    // The next three gravities keep the content's own size, even beyond the bounds. Any other
    // name, or an aspect gravity with empty content, stretches to the bounds.
    const double y = b.midY() - content.height / 2;
    if (gravity == "left") return {b.minX(), y, content.width, content.height};
    if (gravity == "right") return {b.maxX() - content.width, y, content.width, content.height};
    if (gravity == "center") return {b.midX() - content.width / 2, y, content.width, content.height};
    return b;
}

void drawPicture(cairo_t* cr, const Layer& layer, const LayerState& state, const Image& image, double alpha) {
    const Rect unit = state.contentsRect;
    // Unit rectangle in image space: y runs down from the image's top row.
    const double sx = unit.minX() * image.pixelWidth();
    const double sy = unit.minY() * image.pixelHeight();
    const double sw = unit.width() * image.pixelWidth();
    const double sh = unit.height() * image.pixelHeight();
    if (sw <= 0 || sh <= 0) return;
    // Pixels per point: 100 pixels at a scale of 2 count as 50 points. A scale of zero or less is
    // taken as 1.
    const double scale = layer.contentsScale() > 0 ? layer.contentsScale() : 1;
    const Rect dst = placeContents(layer.contentsGravity(), state.bounds, {sw / scale, sh / scale});
    // A picture squeezed to nothing shows nothing; scaling by zero would
    // also stop every later drawing on the context.
    if (dst.width() <= 0 || dst.height() <= 0) return;
    cairo_save(cr);
    // The origin moves to the top left of the destination and y is flipped, so that one unit is
    // one source pixel and rows run downward as in the image.
    cairo_translate(cr, dst.minX(), dst.maxY());
    cairo_scale(cr, dst.width() / sw, -dst.height() / sh);
    cairo_rectangle(cr, 0, 0, sw, sh);
    cairo_clip(cr);
    // Noted once the transform is complete, since the box is computed from it.
    if (gRecording) gRecording->push_back({layer.serial(), deviceBox(cr, {0, 0, sw, sh})});
    // The offset brings the chosen part of the image to the origin. Padding repeats the edge
    // pixels so that scaling does not blend the image's edges with transparency; the clip above
    // keeps the padding from showing outside.
    cairo_set_source_surface(cr, image.surface(), -sx, -sy);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

void drawContents(cairo_t* cr, const Layer& layer, const LayerState& state) {
    const LayerContents& contents = state.contents;
    if (contents.amount >= 1) {
        if (contents.image) drawPicture(cr, layer, state, *contents.image, 1);
        return;
    }
    // (1 − amount) × old + amount × new, whatever their alpha, mixed in a
    // group before it covers what lies beneath. The rasteriser weighs an
    // unscaled copy fast and a scaled draw under a mask slowly, so each
    // picture is placed at full strength first and weighed as a copy.
    cairo_pattern_t* next = nullptr;
    if (contents.image) {
        cairo_push_group(cr);
        drawPicture(cr, layer, state, *contents.image, 1);
        next = cairo_pop_group(cr);
    }
    cairo_push_group(cr);
    if (contents.fadingFrom) {
        drawPicture(cr, layer, state, *contents.fadingFrom, 1);
        // Erasing with alpha `amount` leaves 1 − amount of the old picture, and adding the
        // weighted new one completes the sum. At 0.25 two opaque pictures give 0.75 + 0.25 = 1;
        // painting one weighted picture over the other would give 0.8125 and let the background
        // through.
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_paint_with_alpha(cr, contents.amount);
    }
    if (next) {
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        cairo_set_source(cr, next);
        cairo_paint_with_alpha(cr, contents.amount);
        cairo_pattern_destroy(next);
    }
    // Popping the group also restores the operator, so the mix is painted with the one in force
    // before.
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

// Cairo applies the last step to a point first: the anchor goes to the origin, the transform acts
// about it, and the result moves to the position. Bounds of 100 by 40 with anchor (0.5, 0.5),
// position (200, 100) and no transform put their lower left corner at (150, 80).
void placeInSuperlayer(cairo_t* cr, const LayerState& s) {
    cairo_translate(cr, s.position.x, s.position.y);
    const Transform& t = s.transform;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
    cairo_translate(cr, -s.anchorPoint.x * s.bounds.width() - s.bounds.minX(),
                    -s.anchorPoint.y * s.bounds.height() - s.bounds.minY());
}

// An empty rectangle is left out, or its origin would stretch the union.
Rect unite(const Rect& a, const Rect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return Rect::spanning({std::min(a.minX(), b.minX()), std::min(a.minY(), b.minY())},
                          {std::max(a.maxX(), b.maxX()), std::max(a.maxY(), b.maxY())});
}

/// `r` in a layer's coordinates, as the bounding box in its superlayer's.
Rect toSuperlayer(const LayerState& s, const Rect& r) {
    // The same mapping as placeInSuperlayer, built as a matrix. The two must agree, or a group's
    // clip would cut off what is drawn.
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, s.position.x, s.position.y);
    cairo_matrix_t t;
    cairo_matrix_init(&t, s.transform.a, s.transform.b, s.transform.c, s.transform.d, s.transform.tx, s.transform.ty);
    cairo_matrix_multiply(&m, &t, &m);
    cairo_matrix_translate(&m, -s.anchorPoint.x * s.bounds.width() - s.bounds.minX(),
                           -s.anchorPoint.y * s.bounds.height() - s.bounds.minY());
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.minY(), x2 = r.maxX(), y2 = r.maxY(), x3 = r.minX(),
           y3 = r.maxY();
    cairo_matrix_transform_point(&m, &x0, &y0);
    cairo_matrix_transform_point(&m, &x1, &y1);
    cairo_matrix_transform_point(&m, &x2, &y2);
    cairo_matrix_transform_point(&m, &x3, &y3);
    return Rect::spanning({std::min({x0, x1, x2, x3}), std::min({y0, y1, y2, y3})},
                          {std::max({x0, x1, x2, x3}), std::max({y0, y1, y2, y3})});
}

/// Everything a layer and its sublayers can paint, in its own coordinates,
/// so a group for opacity or a mask covers no more than that.
Rect paintedExtent(const Layer& layer, const LayerState& s) {
    Rect extent = s.bounds;
    // With masking, sublayers cannot paint outside the bounds, so they need no visit.
    if (!layer.masksToBounds()) {
        for (const auto& sub : layer.sublayers()) {
            const PresentedState ss(*sub);
            if (!ss->hidden) extent = unite(extent, toSuperlayer(*ss, paintedExtent(*sub, *ss)));
        }
    }
    if (const auto& mask = layer.mask()) {
        const PresentedState ms(*mask);
        extent = extent.intersection(toSuperlayer(*ms, paintedExtent(*mask, *ms)));
    }
    return extent;
}

double presentedZPosition(const Layer& layer) { return PresentedState(layer)->zPosition; }

/// Back to front; sublayers of equal z in their order, the usual case,
/// drawn without sorting.
void renderSublayersInZOrder(cairo_t* cr, const Layer& layer) {
    const auto& sublayers = layer.sublayers();
    const bool ordered = std::is_sorted(sublayers.begin(), sublayers.end(), [](const auto& a, const auto& b) {
        return presentedZPosition(*a) < presentedZPosition(*b);
    });
    if (ordered) {
        forEachHeld(sublayers, [&](Layer& sub) { renderLayerInSuperlayer(cr, sub); });
        return;
    }
    // Depths are read once, so the sort compares fixed values, and the shared pointers keep the
    // sublayers alive while they draw. Depths 0, 5, 0 draw first, third, second.
    std::vector<std::pair<double, std::shared_ptr<Layer>>> order;
    for (const auto& sub : sublayers) order.emplace_back(presentedZPosition(*sub), sub);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : order) renderLayerInSuperlayer(cr, *entry.second);
}

}  // namespace

void renderLayerContent(cairo_t* cr, Layer& layer, const LayerState& s, const std::function<void()>& drawOwn,
                        const std::function<void()>& drawAbove) {
    const auto brightness = colorControlsBrightness(s.filters);
    // Overlapping parts must be combined before they fade: at opacity 0.5, painting each part by
    // itself would let the background show through a sublayer.
    const bool grouped = s.opacity < 1 || layer.mask() || brightness;
    cairo_save(cr);
    if (grouped) {
        // Cairo sizes a group by the clip: keep it to what can be painted.
        const Rect extent = paintedExtent(layer, s);
        cairo_rectangle(cr, extent.minX(), extent.minY(), extent.width(), extent.height());
        cairo_clip(cr);
        cairo_push_group(cr);
    }

    // Set inside any group, this clip holds for all that follows, including sublayers and the
    // border.
    if (layer.masksToBounds()) {
        roundedRect(cr, s.bounds, s.cornerRadius);
        cairo_clip(cr);
    }
    if (s.backgroundColor.alpha > 0) {
        roundedRect(cr, s.bounds, s.cornerRadius);
        setColor(cr, s.backgroundColor);
        cairo_fill(cr);
    }
    drawContents(cr, layer, s);
    // Whatever the layer's own drawing does to the context is undone before the sublayers are
    // drawn.
    cairo_save(cr);
    if (drawOwn) {
        drawOwn();
    } else {
        GraphicsContext context(cr, false);
        layer.drawInContext(context);
    }
    cairo_restore(cr);

    renderSublayersInZOrder(cr, layer);
    if (drawAbove) {
        cairo_save(cr);
        drawAbove();
        cairo_restore(cr);
    }

    if (s.borderWidth > 0 && s.borderColor.alpha > 0) {
        const double w = s.borderWidth;
        // A stroke straddles its path, so the path is inset by half the width to keep the border
        // inside the bounds. With corner radius 8 and width 2 the path has radius 7 and the outer
        // edge 8.
        roundedRect(cr, s.bounds.insetBy(w / 2, w / 2), std::max(0.0, s.cornerRadius - w / 2));
        setColor(cr, s.borderColor);
        cairo_set_line_width(cr, w);
        cairo_stroke(cr);
    }

    if (grouped) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        if (brightness) {
            // The surface is borrowed from the pattern, so it is not destroyed here. Its pixels
            // are changed in place, before the mask and opacity apply.
            cairo_surface_t* pixels = nullptr;
            if (cairo_pattern_get_surface(content, &pixels) == CAIRO_STATUS_SUCCESS)
                applyBrightness(pixels, *brightness);
        }
        if (const auto& mask = layer.mask()) {
            cairo_push_group(cr);
            // The mask is placed like a sublayer, and its alpha decides what shows. A hidden mask
            // draws nothing, so the layer shows nothing.
            renderLayerInSuperlayer(cr, *mask);
            cairo_pattern_t* maskPattern = cairo_pop_group(cr);
            // cairo_mask takes no opacity, so the masked result is gathered in another group and
            // painted with it.
            if (s.opacity < 1) cairo_push_group(cr);
            cairo_set_source(cr, content);
            cairo_mask(cr, maskPattern);
            if (s.opacity < 1) {
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, s.opacity);
            }
            cairo_pattern_destroy(maskPattern);
        } else {
            cairo_set_source(cr, content);
            cairo_paint_with_alpha(cr, s.opacity);
        }
        cairo_pattern_destroy(content);
    }
    cairo_restore(cr);
}

// Recordings nest: the inner one takes all pictures until it ends, then the outer resumes. They
// must end in reverse order on the same thread, and `into` must outlive the recording.
PictureRecording::PictureRecording(std::vector<DrawnPicture>& into) : outer_(gRecording) {
    into.clear();
    gRecording = &into;
}

PictureRecording::~PictureRecording() { gRecording = outer_; }

void renderLayerInSuperlayer(cairo_t* cr, Layer& layer) {
    const PresentedState presented(layer);
    const LayerState& s = *presented;
    // A layer scaled to nothing shows nothing, and a singular transform
    // would stop every later drawing on the context.
    if (s.hidden || s.transform.a * s.transform.d - s.transform.b * s.transform.c == 0) return;
    cairo_save(cr);
    placeInSuperlayer(cr, s);
    renderLayerContent(cr, layer, s);
    cairo_restore(cr);
}

Image renderLayer(Layer& layer, double scale) {
    // Layout and display come before the state is copied, so the copy reflects what they change.
    // Position and transform are not applied here, and a hidden layer still yields an image of
    // full size.
    layer.layoutIfNeeded();
    layer.displayIfNeeded();
    const LayerState s = layer.presentation();
    Image image(s.bounds.size, scale);
    cairo_t* cr = cairo_create(image.surface());
    cairo_scale(cr, scale, scale);
    // Layers count y upward; the bitmap counts rows downward.
    cairo_translate(cr, -s.bounds.minX(), s.bounds.height() + s.bounds.minY());
    cairo_scale(cr, 1, -1);
    if (!s.hidden) renderLayerContent(cr, layer, s);
    cairo_destroy(cr);
    return image;
}

}  // namespace plat
