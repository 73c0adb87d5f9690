/*
 * Copies the attributes stored under five known names into the kit's text look, each only if its
 * value has the expected kind.
 */
#include "lyrics/draw/LyricAttributes.h"

namespace {

// Null stands for both a missing name and a value of another kind, such as a colour under the
// font's name. Otherwise the pointer leads into the map and lasts only as long as the entry.
template <typename T>
const T* valueOf(const LyricAttributes& attributes, std::string_view name) {
    const auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : std::get_if<T>(&found->second);
}

}  // namespace

plat::TextAttributes textAttributes(const LyricAttributes& attributes) {
    plat::TextAttributes text;
    if (const auto* font = valueOf<plat::Font>(attributes, NSFontAttributeName)) text.font = *font;
    if (const auto* color = valueOf<plat::Color>(attributes, NSForegroundColorAttributeName)) text.foreground = *color;
    if (const auto* color = valueOf<plat::Color>(attributes, NSStrokeColorAttributeName)) text.strokeColor = *color;
    if (const auto* width = valueOf<double>(attributes, NSStrokeWidthAttributeName)) text.strokeWidth = *width;
    if (const auto* shadow = valueOf<plat::Shadow>(attributes, NSShadowAttributeName)) text.shadow = *shadow;
    return text;
}
