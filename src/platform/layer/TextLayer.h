#pragma once

#include "platform/graphics/AttributedString.h"
#include "platform/layer/Layer.h"

namespace plat {

enum class TruncationMode { None, Start, Middle, End };

/// A layer that draws a string within its bounds through the installed text
/// drawing (see `TextHooks`). The font size and the foreground colour
/// animate ("fontSize", "foregroundColor").
class TextLayer : public Layer {
public:
    TextLayer();

    const AttributedString& string() const { return string_; }
    void setString(AttributedString string);
    const Font& font() const { return font_; }
    /// The family counts; the size is `fontSize`.
    void setFont(Font font);
    double fontSize() const { return modelValue<double>("fontSize"); }
    void setFontSize(double size) { change("fontSize", size); }
    const Color& foregroundColor() const { return modelValue<Color>("foregroundColor"); }
    void setForegroundColor(const Color& color) { change("foregroundColor", color); }
    TextAlignment alignmentMode() const { return alignment_; }
    void setAlignmentMode(TextAlignment alignment);
    bool isWrapped() const { return wrapped_; }
    void setWrapped(bool on);
    TruncationMode truncationMode() const { return truncation_; }
    void setTruncationMode(TruncationMode mode);

    void drawInContext(GraphicsContext& context) override;

private:
    void changed();

    AttributedString string_;
    Font font_ = Font::systemFont(Font::kSystemFontSize);
    TextAlignment alignment_ = TextAlignment::natural;
    bool wrapped_ = false;
    TruncationMode truncation_ = TruncationMode::None;
};

}  // namespace plat
