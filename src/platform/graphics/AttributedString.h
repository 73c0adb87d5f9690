#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

#include <optional>
#include <string>

namespace plat {

enum class TextAlignment { Left, Right, Center, Justified, Natural };
enum class LineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

/// What a text is drawn with; unset attributes take the drawer's defaults.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<TextAlignment> alignment;
    std::optional<LineBreakMode> lineBreakMode;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

/// UTF-8 text with the attributes it is drawn with.
class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {})
        : text_(std::move(text)), attributes_(std::move(attributes)) {}

    const std::string& string() const { return text_; }
    const TextAttributes& attributes() const { return attributes_; }
    bool empty() const { return text_.empty(); }
    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    std::string text_;
    TextAttributes attributes_;
};

}  // namespace plat
