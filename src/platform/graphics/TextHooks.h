#pragma once

#include "platform/graphics/AttributedString.h"
#include "platform/view/Geometry.h"

#include <functional>

namespace plat {

class GraphicsContext;

/// How the view kit measures and draws text: installable, so the text
/// engine plugs in without the kit depending on it. `font` and `color`
/// stand in for attributes the text does not set.
struct TextHooks {
    using Measure = std::function<Size(const AttributedString& text, const Font& font)>;
    using Draw = std::function<void(GraphicsContext& context, const AttributedString& text, const Rect& rect,
                                    const Font& font, const Color& color)>;
    Measure measure;
    Draw draw;
};

/// Installs `hooks`; an empty member restores that default. The default
/// measure gives each character 0.6 em and a line 1.2 em (rounded up); the
/// default draw draws nothing.
void setTextHooks(TextHooks hooks);
Size measureText(const AttributedString& text, const Font& font);
void drawText(GraphicsContext& context, const AttributedString& text, const Rect& rect, const Font& font,
              const Color& color);

}  // namespace plat
