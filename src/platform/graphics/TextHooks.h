#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/AttributedString.h"

#include <functional>

namespace plat {

class GraphicsContext;

/// How the view kit measures and draws text: installable, so a test can
/// measure with numbers of its own or watch what is drawn. `font` and
/// `color` stand in for attributes the text does not set.
struct TextHooks {
    using Measure = std::function<Size(const AttributedString& text, const Font& font)>;
    using Draw = std::function<void(GraphicsContext& context, const AttributedString& text, const Rect& rect,
                                    const Font& font, const Color& color)>;
    Measure measure;
    Draw draw;
};

/// Installs `hooks`; an empty member restores that default. The default
/// measure lays the text out unwrapped with the font's leading, rounded up
/// to whole points; the default draw lays it out within the rectangle.
void setTextHooks(TextHooks hooks);
Size measureText(const AttributedString& text, const Font& font);
/// The installed measure, else the text's own unwrapped size, not rounded:
/// for callers that keep fractions of a point, as lyric lines do.
Size measureTextUnrounded(const AttributedString& text, const Font& font);
void drawText(GraphicsContext& context, const AttributedString& text, const Rect& rect, const Font& font,
              const Color& color);

}  // namespace plat
