/*
 * Wraps a Cairo context and keeps a second stack, `saved_`, in step with Cairo's own for the
 * colours and shadow Cairo does not hold. Its height also dates each mask clip: drawing after
 * `clipToMask` goes to a Cairo group, which `landMaskClips` paints through the mask when the
 * enclosing state is restored or the context is destroyed. Fills and strokes run through
 * `paintShadowed`, which adds the shadow if one is set.
 */
#include "platform/graphics/GraphicsContext.h"

#include "platform/graphics/CairoSurface.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/ShadowBlur.h"

#include <cmath>

namespace plat {
namespace {

// Holds plain pointers: a context must outlive its `MakeCurrent`, and these must end in reverse
// order, since the destructor pops whatever is on top.
thread_local std::vector<GraphicsContext*> currentContexts;

cairo_operator_t cairoOperator(CompositeOperation operation) {
    switch (operation) {
        case CompositeOperation::copy: return CAIRO_OPERATOR_SOURCE;
        case CompositeOperation::clear: return CAIRO_OPERATOR_CLEAR;
        case CompositeOperation::sourceOver: break;
    }
    return CAIRO_OPERATOR_OVER;
}

/// Enough for the contexts alive on a thread at once, nested in each other.
constexpr std::size_t kMaxSpareStacks = 8;

/// Paints with the shadow under it, if there is one; only a shadow needs
/// the paint as a std::function, which may allocate.
template <typename Paint>
void paintShadowed(cairo_t* cr, const std::optional<Shadow>& shadow, const Paint& paint) {
    if (shadow) {
        drawWithShadow(cr, *shadow, paint);
    } else {
        paint(cr);
    }
}

}  // namespace

// Takes its own reference, so the caller still has to release the one it holds.
GraphicsContext::GraphicsContext(cairo_t* cairo, bool flipped) : cairo_(cairo_reference(cairo)), flipped_(flipped) {
    auto& spares = spareStacks();
    if (spares.empty()) return;
    saved_ = std::move(spares.back());
    spares.pop_back();
}

std::vector<std::vector<GraphicsContext::State>>& GraphicsContext::spareStacks() {
    thread_local std::vector<std::vector<State>> spares;
    return spares;
}

GraphicsContext* GraphicsContext::current() { return currentContexts.empty() ? nullptr : currentContexts.back(); }

GraphicsContext::MakeCurrent::MakeCurrent(GraphicsContext& context) { currentContexts.push_back(&context); }
GraphicsContext::MakeCurrent::~MakeCurrent() { currentContexts.pop_back(); }

GraphicsContext::~GraphicsContext() {
    // Depth 0 matches every held mask. This has to come before `cairo_destroy`, as landing still
    // paints.
    landMaskClips(0);
    cairo_destroy(cairo_);
    // Emptied before it is kept, so a spare stack holds room but no pattern images.
    saved_.clear();
    auto& spares = spareStacks();
    if (saved_.capacity() > 0 && spares.size() < kMaxSpareStacks) spares.push_back(std::move(saved_));
}

void GraphicsContext::saveGraphicsState() {
    cairo_save(cairo_);
    saved_.push_back(state_);
}

void GraphicsContext::restoreGraphicsState() {
    if (saved_.empty()) return;
    // The group was pushed inside this save, so it must be popped before `cairo_restore`. With one
    // state saved, a clip recorded at depth 1 lands here, while one made at depth 0 waits for the
    // destructor.
    landMaskClips(saved_.size());
    cairo_restore(cairo_);
    state_ = std::move(saved_.back());
    saved_.pop_back();
}

// Lands the mask clips made at `depth` or deeper, newest first because their groups are nested.
// The mask's matrix starts from device space, hence the identity matrix; the group became the
// source before that and keeps its place. OVER is set because the drawer's operator may be
// another, and the inner save and restore bring both back.
void GraphicsContext::landMaskClips(std::size_t depth) {
    while (!maskClips_.empty() && maskClips_.back().depth >= depth) {
        cairo_pattern_t* mask = maskClips_.back().mask;
        maskClips_.pop_back();
        cairo_pop_group_to_source(cairo_);
        cairo_save(cairo_);
        cairo_identity_matrix(cairo_);
        cairo_set_operator(cairo_, CAIRO_OPERATOR_OVER);
        cairo_mask(cairo_, mask);
        cairo_restore(cairo_);
        cairo_pattern_destroy(mask);
    }
}

void GraphicsContext::setShouldAntialias(bool on) {
    cairo_set_antialias(cairo_, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void GraphicsContext::clip(const Rect& rect) {
    cairo_rectangle(cairo_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cairo_);
}

void GraphicsContext::clip(const Path& path) {
    path.addTo(cairo_);
    // `cairo_clip` goes by the current fill rule, so it is set here rather than inherited.
    cairo_set_fill_rule(cairo_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cairo_);
}

void GraphicsContext::clipToMask(const Rect& rect, const Image& mask) {
    // Needed besides the mask: the mask's pattern repeats its edge pixels outwards, so without
    // this clip drawing outside `rect` could show.
    clip(rect);
    // The mask is placed now, in device space, so later transforms do not move it.
    cairo_pattern_t* pattern = mask.pattern(rect, {}, flipped_);
    cairo_matrix_t toPixels;
    cairo_pattern_get_matrix(pattern, &toPixels);
    cairo_matrix_t userToDevice;
    cairo_get_matrix(cairo_, &userToDevice);
    cairo_matrix_invert(&userToDevice);
    cairo_matrix_t deviceToPixels;
    // Device to user first, then user to mask pixels. At scale 2 with one pixel per point, device
    // 20 becomes user 10 and then pixel 10.
    cairo_matrix_multiply(&deviceToPixels, &userToDevice, &toPixels);
    cairo_pattern_set_matrix(pattern, &deviceToPixels);
    cairo_push_group(cairo_);
    // The entry now owns the pattern; `landMaskClips` destroys it.
    maskClips_.push_back({saved_.size(), pattern});
}

void GraphicsContext::setCompositeOperation(CompositeOperation operation) {
    cairo_set_operator(cairo_, cairoOperator(operation));
}

void GraphicsContext::drawShadowed(const std::function<void(cairo_t*)>& draw) {
    paintShadowed(cairo_, state_.shadow, draw);
}

void GraphicsContext::fill(const Path& path) {
    const Color color = state_.fill;
    // Path, colour and fill rule are all set on the `cr` passed in, which need not be `cairo_`.
    paintShadowed(cairo_, state_.shadow, [&](cairo_t* cr) {
        path.addTo(cr);
        applyColor(cr, color, flipped_);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    });
}

void GraphicsContext::fillRect(const Rect& rect) { fill(Path::rect(rect)); }

void GraphicsContext::stroke(const Path& path) {
    const Color color = state_.stroke;
    paintShadowed(cairo_, state_.shadow, [&](cairo_t* cr) {
        path.addTo(cr);
        applyColor(cr, color, flipped_);
        cairo_stroke(cr);
    });
}

void applyColor(cairo_t* cr, const Color& color, bool flipped) {
    if (!color.pattern) {
        cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
        return;
    }
    const Size tile = color.pattern->size();
    cairo_pattern_t* pattern = color.pattern->pattern({{0, 0}, tile}, {}, flipped);
    // `Image::pattern` pads its edges, which would smear a single tile, so repeating is set
    // afterwards.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
}

}  // namespace plat
