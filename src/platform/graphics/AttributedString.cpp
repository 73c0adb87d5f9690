/*
 * Lays out runs of styled text with Pango and paints them with cairo. Measuring and drawing both
 * go through `setUp`, which gives a layout the joined text, the fonts and the paragraph style, so
 * measured and drawn text agree. Colours, strokes and shadows stay out of the layout: `paintRuns`
 * walks Pango's runs and finds the attributes of each by its byte offset in the joined text.
 * Lengths in the layout are in Pango units and are divided by `PANGO_SCALE` on the way out.
 */
#include "platform/graphics/AttributedString.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ShadowBlur.h"
#include "platform/graphics/TextContext.h"

#include <pango/pangocairo.h>

#include <cmath>

namespace plat {
namespace {

constexpr double kDefaultPointSize = 12;

const Font& defaultFont() {
    thread_local const Font font = Font::systemFont(kDefaultPointSize);
    return font;
}

// Justified text is left aligned here; `setUp` turns on the stretching of its lines separately.
PangoAlignment pangoAlignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::right: return PANGO_ALIGN_RIGHT;
        case TextAlignment::center: return PANGO_ALIGN_CENTER;
        case TextAlignment::natural:
        case TextAlignment::left:
        case TextAlignment::justified: break;
    }
    return PANGO_ALIGN_LEFT;
}

/// How much of the room left beside an unwrapped layout goes before it.
double leadingShare(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::right: return 1;
        case TextAlignment::center: return 0.5;
        case TextAlignment::natural:
        case TextAlignment::left:
        case TextAlignment::justified: break;
    }
    return 0;
}

PangoEllipsizeMode ellipsis(LineBreakMode mode) {
    switch (mode) {
        case LineBreakMode::truncateHead: return PANGO_ELLIPSIZE_START;
        case LineBreakMode::truncateTail: return PANGO_ELLIPSIZE_END;
        case LineBreakMode::truncateMiddle: return PANGO_ELLIPSIZE_MIDDLE;
        case LineBreakMode::wordWrap:
        case LineBreakMode::charWrap:
        case LineBreakMode::clip: break;
    }
    return PANGO_ELLIPSIZE_NONE;
}

}  // namespace

void AttributedString::LayoutDeleter::operator()(PangoLayout* layout) const { g_object_unref(layout); }

AttributedString::AttributedString(std::string text, TextAttributes attributes) {
    append(std::move(text), std::move(attributes));
}

void AttributedString::append(std::string text, TextAttributes attributes) {
    // Empty text is never stored, so no runs means no text, and every run covers at least one
    // byte.
    if (text.empty()) return;
    runs_.push_back({std::move(text), std::move(attributes)});
}

std::string AttributedString::string() const {
    std::string text;
    for (const auto& run : runs_) text += run.text;
    return text;
}

TextAttributes AttributedString::attributes() const {
    return runs_.empty() ? TextAttributes{} : runs_.front().attributes;
}

AttributedString AttributedString::withDefaults(const TextAttributes& defaults) const {
    AttributedString filled = *this;
    filled.fillDefaults(defaults);
    return filled;
}

void AttributedString::assignWithDefaults(const AttributedString& source, const TextAttributes& defaults) {
    runs_ = source.runs_;
    fillDefaults(defaults);
}

// Only unset optionals are filled, so a run's own choice wins. `strokeWidth` is not optional and
// keeps its value, even when that is 0 and the defaults have a stroke.
void AttributedString::fillDefaults(const TextAttributes& defaults) {
    for (auto& run : runs_) {
        TextAttributes& a = run.attributes;
        if (!a.font) a.font = defaults.font;
        if (!a.foreground) a.foreground = defaults.foreground;
        if (!a.strokeColor) a.strokeColor = defaults.strokeColor;
        if (!a.shadow) a.shadow = defaults.shadow;
        if (!a.paragraph) a.paragraph = defaults.paragraph;
    }
}

// The view points into the only run or into `scratch`, so it holds only until either changes. With
// no runs it is empty.
std::string_view AttributedString::joinedText(std::string& scratch) const {
    if (runs_.size() == 1) return runs_.front().text;
    scratch.clear();
    for (const auto& run : runs_) scratch += run.text;
    return scratch;
}

AttributedString::Layout AttributedString::makeLayout(double width) const {
    Layout layout(pango_layout_new(textContext()));
    setUp(layout.get(), width);
    return layout;
}

// The width, wrapping and ellipsis are set but never cleared: a layout that is set up again must
// only ever have been given a width of 0, as in `size`, or the old width would still apply.
void AttributedString::setUp(PangoLayout* layout, double width) const {
    // Pango copies the text: a joined one needs no string of its own.
    thread_local std::string joined;
    const std::string_view text = joinedText(joined);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));

    PangoAttrList* list = pango_attr_list_new();
    // Pango's indices count bytes, not characters: a run of 3 ASCII letters followed by one of 2
    // Chinese characters at 3 bytes each covers 0 to 3 and then 3 to 9. The end is exclusive.
    guint start = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const guint end = start + static_cast<guint>(runs_[i].text.size());
        const Font& font = runs_[i].attributes.font ? *runs_[i].attributes.font : defaultFont();
        PangoAttribute* description = pango_attr_font_desc_new(font.description());
        description->start_index = start;
        description->end_index = end;
        // The list takes ownership of the attribute, so it is not freed here.
        pango_attr_list_insert(list, description);
        // Colours are drawn by hand, run by run; a distinct colour per run
        // only keeps Pango from merging runs whose fonts agree.
        PangoAttribute* marker = pango_attr_foreground_new(static_cast<guint16>(i), 0, 0);
        marker->start_index = start;
        marker->end_index = end;
        pango_attr_list_insert(list, marker);
        start = end;
    }
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);

    const ParagraphStyle style =
        !runs_.empty() && runs_.front().attributes.paragraph ? *runs_.front().attributes.paragraph : ParagraphStyle{};
    pango_layout_set_alignment(layout, pangoAlignment(style.alignment));
    pango_layout_set_justify(layout, style.alignment == TextAlignment::justified);
    // Pango measures in 1/1024 of a point, so a spacing of 1.5 becomes 1536.
    pango_layout_set_spacing(layout, static_cast<int>(std::lround(style.lineSpacing * PANGO_SCALE)));
    // Clipped lines do not wrap: whatever passes the edge is cut off there.
    if (width > 0 && style.lineBreakMode != LineBreakMode::clip) {
        pango_layout_set_width(layout, static_cast<int>(std::lround(width * PANGO_SCALE)));
        pango_layout_set_wrap(layout,
                              style.lineBreakMode == LineBreakMode::charWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        // Truncation keeps each paragraph on one line (Pango's default height).
        pango_layout_set_ellipsize(layout, ellipsis(style.lineBreakMode));
    }
}

// Compares the offset with each run's end in turn: with runs of 3 and 6 bytes, offset 2 is in the
// first and offset 3 in the second. An offset past the end gives the last run; null comes back
// only when there are no runs.
const AttributedString::Run* AttributedString::runAt(int byteOffset) const {
    int start = 0;
    for (const auto& run : runs_) {
        start += static_cast<int>(run.text.size());
        if (byteOffset < start) return &run;
    }
    return runs_.empty() ? nullptr : &runs_.back();
}

Size AttributedString::size() const {
    // Pango gives even an empty layout the height of a line, so the zero size for no text has to
    // be returned before measuring.
    if (runs_.empty()) return {};
    // Lyrics measure every prefix of a line's words: one layout a thread,
    // set up again for each text, spares making and freeing one each time.
    thread_local const Layout measuring(pango_layout_new(textContext()));
    setUp(measuring.get(), 0);
    PangoRectangle logical;
    pango_layout_get_extents(measuring.get(), nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

Rect AttributedString::boundingRect(Size size, unsigned options) const {
    const bool fragments = (options & kUsesLineFragmentOrigin) != 0;
    const Layout layout = makeLayout(fragments ? size.width : 0);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    double height = static_cast<double>(logical.height) / PANGO_SCALE;
    if (!fragments) {
        const double baseline = static_cast<double>(pango_layout_get_baseline(layout.get())) / PANGO_SCALE;
        // The rectangle is y up from the baseline: a box 20 high whose baseline is 15 below its
        // top starts at -5, which leaves 5 for the descenders.
        return {0, baseline - height, width, height};
    }
    if ((options & kUsesFontLeading) != 0 && !runs_.empty()) {
        const Font& font = runs_.front().attributes.font ? *runs_.front().attributes.font : defaultFont();
        // The first run's leading stands for every line, whatever fonts the others use: a leading
        // of 1.5 over 3 lines adds 4.5.
        height += font.leading() * pango_layout_get_line_count(layout.get());
    }
    return {0, 0, width, height};
}

int AttributedString::unknownGlyphCount() const { return pango_layout_get_unknown_glyphs_count(makeLayout(0).get()); }

void AttributedString::draw(GraphicsContext& context, Point point) const {
    const Layout layout = makeLayout(0);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
    // `drawLayout` wants the top edge. With y up that is the box's height above the point: 120 for
    // a point at 100 and a height of 20.
    drawLayout(context, layout.get(), point.x, context.isFlipped() ? point.y : point.y + height);
}

void AttributedString::draw(GraphicsContext& context, const Rect& rect) const {
    if (rect.isEmpty()) return;
    const Layout layout = makeLayout(rect.width());
    double x = rect.minX();
    // Pango aligns lines only within a set width, which clipped text lacks:
    // its lines align among themselves, and the layout within the rectangle.
    if (pango_layout_get_width(layout.get()) < 0) {
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        // Text 60 wide in a rectangle of 100 leaves 40, so centred text moves right by 20. For
        // text wider than the rectangle the room is negative: at 140 wide, centred text moves left
        // by 20 and loses as much on either side.
        const double room = rect.width() - static_cast<double>(logical.width) / PANGO_SCALE;
        x += room * leadingShare(attributes().paragraph.value_or(ParagraphStyle{}).alignment);
    }
    context.saveGraphicsState();
    context.clip(rect);
    drawLayout(context, layout.get(), x, context.isFlipped() ? rect.minY() : rect.maxY());
    context.restoreGraphicsState();
}

void AttributedString::drawLayout(GraphicsContext& context, PangoLayout* layout, double x, double top) const {
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    // Pango lays out with y down from the top edge.
    cairo_translate(cr, x, top);
    // Undoes the context's upward y axis, without which the lines would run upwards and the glyphs
    // stand on their heads.
    if (!context.isFlipped()) cairo_scale(cr, 1, -1);

    if (const std::optional<Shadow> shadow = sharedShadow(context)) {
        // One shadow under the whole text: the runs are drawn once into a
        // group whose alpha casts it, so outlines are stroked and the
        // shadow blurred once, not again for each run.
        cairo_push_group(cr);
        // Null keeps the runs from casting shadows inside the group, which would then cast them a
        // second time.
        paintRuns(cr, layout, nullptr);
        cairo_pattern_t* group = cairo_pop_group(cr);
        drawWithShadow(cr, *shadow, [group](cairo_t* target) {
            cairo_set_source(target, group);
            cairo_paint(target);
        });
        // Popping the group handed over a reference, which must outlive the drawing above.
        cairo_pattern_destroy(group);
    } else {
        // Reached when the runs' shadows differ and also when none has one; passing the context
        // lets each run look up its own.
        paintRuns(cr, layout, &context);
    }
    cairo_restore(cr);
}

// A run's own shadow goes before the context's. If one run sets a shadow and another takes a
// different one from the context, or none, the result is empty.
std::optional<Shadow> AttributedString::sharedShadow(const GraphicsContext& context) const {
    if (runs_.empty()) return std::nullopt;
    auto shadowOf = [&](const Run& run) { return run.attributes.shadow ? run.attributes.shadow : context.shadow(); };
    const std::optional<Shadow> first = shadowOf(runs_.front());
    for (const auto& run : runs_) {
        if (shadowOf(run) != first) return std::nullopt;
    }
    return first;
}

// Pango's runs can be finer than this string's: line breaks and font fallback split one run into
// several, and each piece finds the same attributes through its offset.
void AttributedString::paintRuns(cairo_t* cr, PangoLayout* layout, const GraphicsContext* runShadows) const {
    PangoLayoutIter* iterator = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iterator);
        // Pango marks the end of each line with a null run. `continue` in a do-while loop still
        // evaluates the condition, so the iterator moves on.
        if (!run) continue;
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(iterator, nullptr, &logical);
        const double runX = static_cast<double>(logical.x) / PANGO_SCALE;
        const double baseline = static_cast<double>(pango_layout_iter_get_baseline(iterator)) / PANGO_SCALE;
        // Not null here: a Pango run exists only where there is text, and text means at least one
        // run.
        const Run* ours = runAt(run->item->offset);
        const TextAttributes& a = ours->attributes;
        const Color fill = a.foreground.value_or(Color::black());
        const Color outline = a.strokeColor.value_or(fill);
        const double pointSize = (a.font ? *a.font : defaultFont()).pointSize();
        // The font Pango chose for this piece, which may be a fallback; the glyph numbers are
        // valid only with it, not with the run's own font.
        PangoFont* font = run->item->analysis.font;
        PangoGlyphString* glyphs = run->glyphs;

        auto paint = [&](cairo_t* target) {
            cairo_move_to(target, runX, baseline);
            if (a.strokeWidth == 0) {
                applyColor(target, fill, true);
                pango_cairo_show_glyph_string(target, font, glyphs);
                return;
            }
            if (a.strokeWidth < 0) {
                // The fill comes from the glyph cache; only the outline
                // needs the costly path.
                applyColor(target, fill, true);
                pango_cairo_show_glyph_string(target, font, glyphs);
                cairo_move_to(target, runX, baseline);
            }
            pango_cairo_glyph_string_path(target, font, glyphs);
            applyColor(target, outline, true);
            cairo_set_line_width(target, std::abs(a.strokeWidth) * pointSize / 100);
            cairo_stroke(target);
        };
        std::optional<Shadow> shadow;
        if (runShadows) shadow = a.shadow ? a.shadow : runShadows->shadow();
        if (shadow) {
            drawWithShadow(cr, *shadow, paint);
        } else {
            paint(cr);
        }
    } while (pango_layout_iter_next_run(iterator));
    pango_layout_iter_free(iterator);
}

}  // namespace plat
