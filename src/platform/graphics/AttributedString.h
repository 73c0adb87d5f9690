#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Shadow.h"

#include <optional>
#include <string>
#include <vector>

typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;

namespace plat {

class GraphicsContext;

enum class TextAlignment { natural, left, right, center, justified };
enum class LineBreakMode { wordWrap, charWrap, clip, truncateHead, truncateTail, truncateMiddle };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::natural;
    LineBreakMode lineBreakMode = LineBreakMode::wordWrap;
    /// Extra points between lines.
    double lineSpacing = 0;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

/// The look of one run of text. Unset fields take the defaults: the
/// system font at 12 points, black, no stroke, no shadow.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foreground;
    /// The outline's colour; the foreground when unset.
    std::optional<Color> strokeColor;
    /// A percentage of the point size: negative fills and outlines, positive
    /// only outlines, zero only fills.
    double strokeWidth = 0;
    std::optional<Shadow> shadow;
    /// Read from the first run; it applies to the whole text.
    std::optional<ParagraphStyle> paragraph;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

/// Options of `boundingRect`.
enum DrawingOptions : unsigned {
    kUsesLineFragmentOrigin = 1,
    kUsesFontLeading = 2,
};

/// UTF-8 text made of runs that each carry their attributes, laid out by
/// Pango. Pango falls back per character across the font's families, so
/// Chinese and Latin mix in one run.
class AttributedString {
public:
    AttributedString() = default;
    AttributedString(std::string text, TextAttributes attributes = {});

    void append(std::string text, TextAttributes attributes = {});

    std::string string() const;
    bool empty() const { return runs_.empty(); }
    /// The first run's attributes, which carry the paragraph style; the
    /// defaults when there is no text.
    TextAttributes attributes() const;
    /// The same runs with each unset optional attribute taken from `defaults`.
    AttributedString withDefaults(const TextAttributes& defaults) const;
    /// Becomes `source.withDefaults(defaults)` in the room this string
    /// already has, which text drawn each frame reuses.
    void assignWithDefaults(const AttributedString& source, const TextAttributes& defaults);
    friend bool operator==(const AttributedString&, const AttributedString&) = default;

    /// The logical size of the text laid out without wrapping.
    Size size() const;
    /// With `kUsesLineFragmentOrigin` the text wraps within `size.width`
    /// (none when it is 0 or less) and the rectangle holds every line from
    /// (0, 0), adding the font's leading per line with `kUsesFontLeading`;
    /// without it, one unwrapped line whose origin is at its baseline.
    Rect boundingRect(Size size, unsigned options) const;

    /// One unwrapped layout whose box has its bottom left at `point` in an
    /// unflipped context and its top left there in a flipped one.
    void draw(GraphicsContext& context, Point point) const;
    /// Wrapped within the rectangle and clipped to it, from its top edge.
    void draw(GraphicsContext& context, const Rect& rect) const;

    /// Characters that no installed font has a glyph for.
    int unknownGlyphCount() const;

private:
    struct Run {
        std::string text;
        TextAttributes attributes;
        friend bool operator==(const Run&, const Run&) = default;
    };
    struct LayoutDeleter {
        void operator()(PangoLayout* layout) const;
    };
    using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

    Layout makeLayout(double width) const;
    /// Gives the layout this text, its runs' fonts and the paragraph style,
    /// wrapped within `width` when it is more than 0.
    void setUp(PangoLayout* layout, double width) const;
    /// The runs' text joined, in `scratch` only when there is more than one run.
    std::string_view joinedText(std::string& scratch) const;
    void fillDefaults(const TextAttributes& defaults);
    const Run* runAt(int byteOffset) const;
    void drawLayout(GraphicsContext& context, PangoLayout* layout, double x, double top) const;
    /// The shadow every run casts, when they all cast the same one.
    std::optional<Shadow> sharedShadow(const GraphicsContext& context) const;
    /// Fills and outlines each run; with `runShadows`, each run casts its
    /// own shadow or that context's.
    void paintRuns(cairo_t* cr, PangoLayout* layout, const GraphicsContext* runShadows) const;

    std::vector<Run> runs_;
};

}  // namespace plat
