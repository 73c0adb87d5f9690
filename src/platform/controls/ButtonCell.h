#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/AttributedString.h"

namespace plat {

/// What a button draws its title with and where: subclasses move the
/// title by answering their own rectangle.
class ButtonCell {
public:
    virtual ~ButtonCell() = default;

    const AttributedString& attributedTitle() const { return title_; }
    void setAttributedTitle(AttributedString title) { title_ = std::move(title); }
    const Font& font() const { return font_; }
    void setFont(Font font) { font_ = std::move(font); }

    /// The title's measured size, centred in `bounds` and no wider than it.
    virtual Rect titleRectForBounds(const Rect& bounds) const;

private:
    AttributedString title_;
    Font font_ = Font::systemFont(Font::kSystemFontSize);
};

}  // namespace plat
