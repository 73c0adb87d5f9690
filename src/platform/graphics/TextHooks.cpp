/*
 * Sends text measuring and drawing through a replaceable pair of functions, falling back to the
 * attributed string's own layout. Each call looks up the hooks afresh, so a change takes effect at
 * the next call, and one hook may be set without the other.
 */
#include "platform/graphics/TextHooks.h"

#include <cmath>

namespace plat {

namespace {

TextHooks& installedTextHooks() {
    static TextHooks hooks;
    return hooks;
}

Size layOut(const AttributedString& text, const Font& font) {
    TextAttributes defaults;
    defaults.font = font;
    const Size size =
        text.withDefaults(defaults).boundingRect(Size{0, 0}, kUsesLineFragmentOrigin | kUsesFontLeading).size;
    // Rounding up keeps the last fraction of a glyph inside the measured box: 10.2 becomes 11.
    return {std::ceil(size.width), std::ceil(size.height)};
}

void render(GraphicsContext& context, const AttributedString& text, const Rect& rect, const Font& font,
            const Color& color) {
    TextAttributes defaults;
    defaults.font = font;
    defaults.foreground = color;
    // Text fields draw again every frame; the filled copy reuses its room.
    thread_local AttributedString filled;
    filled.assignWithDefaults(text, defaults);
    filled.draw(context, rect);
}

}  // namespace

void setTextHooks(TextHooks hooks) { installedTextHooks() = std::move(hooks); }

Size measureText(const AttributedString& text, const Font& font) {
    // This refers to the installed function itself, so a hook must not replace the hooks while it
    // runs.
    const auto& measure = installedTextHooks().measure;
    return measure ? measure(text, font) : layOut(text, font);
}

Size measureTextUnrounded(const AttributedString& text, const Font& font) {
    const auto& measure = installedTextHooks().measure;
    // The fallback takes no font: the argument reaches only an installed hook.
    return measure ? measure(text, font) : text.size();
}

void drawText(GraphicsContext& context, const AttributedString& text, const Rect& rect, const Font& font,
              const Color& color) {
    const auto& draw = installedTextHooks().draw;
    if (draw) {
        draw(context, text, rect, font, color);
    } else {
        render(context, text, rect, font, color);
    }
}

}  // namespace plat
