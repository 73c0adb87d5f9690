#include "platform/graphics/TextHooks.h"

#include <cmath>

namespace plat {

namespace {

TextHooks& installed() {
    static TextHooks hooks;
    return hooks;
}

Size estimate(const AttributedString& text, const Font& fallback) {
    const double size = text.attributes().font.value_or(fallback).pointSize();
    std::size_t characters = 0;
    for (const unsigned char c : text.string()) {
        if ((c & 0xC0) != 0x80) ++characters;
    }
    return {std::ceil(0.6 * size * static_cast<double>(characters)), std::ceil(1.2 * size)};
}

}  // namespace

void setTextHooks(TextHooks hooks) { installed() = std::move(hooks); }

Size measureText(const AttributedString& text, const Font& font) {
    const auto& measure = installed().measure;
    return measure ? measure(text, font) : estimate(text, font);
}

void drawText(GraphicsContext& context, const AttributedString& text, const Rect& rect, const Font& font,
              const Color& color) {
    if (const auto& draw = installed().draw) draw(context, text, rect, font, color);
}

}  // namespace plat
