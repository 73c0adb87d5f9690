#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Font.h"

namespace plat {

/// Where a text field draws its text, takes what is typed and shows its
/// caret: subclasses move that area by answering their own frame.
class TextFieldCell {
public:
    virtual ~TextFieldCell() = default;

    const Font& font() const { return font_; }
    void setFont(Font font) { font_ = std::move(font); }

    /// The frame the cell draws, edits and selects in, for the field's
    /// bounds; the standard cell takes them as they are.
    virtual Rect interiorFrame(const Rect& cellFrame) const { return cellFrame; }

private:
    Font font_ = Font::systemFont(Font::kSystemFontSize);
};

}  // namespace plat
