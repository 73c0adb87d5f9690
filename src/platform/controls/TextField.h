#pragma once

#include "platform/controls/Control.h"
#include "platform/controls/TextFieldCell.h"
#include "platform/graphics/AttributedString.h"

#include <functional>
#include <memory>

namespace plat {

enum class FocusRingType { Default, None, Exterior };

/// A label or a one-line input. Its size to fit comes from the installed
/// text measure (see `TextHooks`). Editing is minimal: while first
/// responder, typed characters are appended, Backspace removes the last
/// character, Return sends the action, and a caret stands after the text.
/// The cell decides the area that text, typing and caret use.
class TextField : public Control {
public:
    /// Room between the text and the edges: always, and for a border or bezel.
    static constexpr double kTextPadding = 2;
    static constexpr double kBorderInset = 2;

    using Control::Control;

    std::string stringValue() const { return text_.string(); }
    /// Plain text; attributes set before are dropped.
    void setStringValue(std::string text);
    const AttributedString& attributedStringValue() const { return text_; }
    void setAttributedStringValue(AttributedString text);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    const Font& font() const { return cell_->font(); }
    void setFont(Font font);
    const std::shared_ptr<TextFieldCell>& cell() const { return cell_; }
    /// The new cell takes over the font.
    void setCell(std::shared_ptr<TextFieldCell> cell);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);

    bool isEditable() const { return editable_; }
    void setEditable(bool on) { editable_ = on; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool on) { selectable_ = on; }
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool on);
    bool isBordered() const { return bordered_; }
    void setBordered(bool on);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool on);
    const Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color);
    FocusRingType focusRingType() const { return focusRing_; }
    void setFocusRingType(FocusRingType type) { focusRing_ = type; }
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode mode) { lineBreak_ = mode; }
    bool wraps() const { return wraps_; }
    void setWraps(bool on) { wraps_ = on; }

    /// The text's measured size plus padding, and the border insets when
    /// bordered or bezeled.
    Size cellSize() const;
    /// Takes the cell size, keeping the origin.
    void sizeToFit();
    /// The text area within the cell's interior frame.
    Rect textRect() const;

    /// Called after each edit made by typing.
    void setChangeHandler(std::function<void(TextField&)> handler) { onChange_ = std::move(handler); }

    bool acceptsFirstResponder() const override { return isEnabled() && (editable_ || selectable_); }
    void keyDown(const Event& event) override;
    bool isFlipped() const override { return true; }
    std::string className() const override { return "TextField"; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    bool isFirstResponder() const;
    void drawCaret(GraphicsContext& context, const AttributedString& text, const Rect& area) const;
    double inset() const { return kTextPadding + (bordered_ || bezeled_ ? kBorderInset : 0); }

    AttributedString text_;
    Color textColor_ = Color::black();
    std::shared_ptr<TextFieldCell> cell_ = std::make_shared<TextFieldCell>();
    TextAlignment alignment_ = TextAlignment::natural;
    bool editable_ = true;
    bool selectable_ = true;
    bool bezeled_ = true;
    bool bordered_ = false;
    bool drawsBackground_ = false;
    Color backgroundColor_ = Color::white();
    FocusRingType focusRing_ = FocusRingType::Default;
    LineBreakMode lineBreak_ = LineBreakMode::clip;
    bool wraps_ = false;
    std::function<void(TextField&)> onChange_;
};

}  // namespace plat
