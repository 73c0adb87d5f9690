/*
 * Holds one styled string and lets the keyboard edit it at its end. Setters store a value and ask
 * for a redraw, while keyDown builds a new string from the old one and then tells the change
 * handler. Drawing goes from background to border to text to caret, and text and caret share the
 * rectangle from textRect, which starts from the cell's frame. The font lives in the cell, so
 * measuring, drawing and caret all read it from there.
 */
#include "platform/controls/TextField.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextHooks.h"
#include "platform/view/Window.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

constexpr int kKeyCodeReturn = 36;
constexpr int kKeyCodeDelete = 51;

/// `text` without its last UTF-8 character.
std::string dropLastCharacter(std::string text) {
    // Bytes are popped until one that is not a UTF-8 continuation byte (10xxxxxx) has gone. For
    // "é", C3 A9, A9 masks to 0x80 and the loop goes on; C3 masks to 0xC0 and ends it.
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
    return text;
}

}  // namespace

void TextField::setStringValue(std::string text) {
    text_ = AttributedString(std::move(text));
    setNeedsDisplay();
}

void TextField::setAttributedStringValue(AttributedString text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setFont(Font font) {
    cell_->setFont(std::move(font));
    setNeedsDisplay();
}

void TextField::setCell(std::shared_ptr<TextFieldCell> cell) {
    // A null cell is ignored because font() and textRect() use cell_ unchecked.
    if (!cell) return;
    cell->setFont(cell_->font());
    cell_ = std::move(cell);
    setNeedsDisplay();
}

void TextField::setAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setBezeled(bool on) {
    bezeled_ = on;
    setNeedsDisplay();
}

void TextField::setBordered(bool on) {
    bordered_ = on;
    setNeedsDisplay();
}

void TextField::setDrawsBackground(bool on) {
    drawsBackground_ = on;
    setNeedsDisplay();
}

void TextField::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    setNeedsDisplay();
}

Size TextField::cellSize() const {
    // Text measuring 50 by 14 gives 58 by 18 with a bezel and 54 by 14 without.
    const Size text = measureText(text_, font());
    const double borders = bordered_ || bezeled_ ? 2 * kBorderInset : 0;
    return {text.width + 2 * kTextPadding + borders, text.height + borders};
}

void TextField::sizeToFit() { setFrameSize(cellSize()); }

Rect TextField::textRect() const {
    const double border = bordered_ || bezeled_ ? kBorderInset : 0;
    // Padding applies to the sides only, as in cellSize; top and bottom give way just for a
    // border.
    return cell_->interiorFrame(bounds()).insetBy(inset(), border);
}

bool TextField::isFirstResponder() const {
    const auto w = window();
    return w && w->firstResponder().get() == this;
}

void TextField::keyDown(const Event& event) {
    if (!editable_ || !isEnabled() || !isFirstResponder()) {
        Control::keyDown(event);
        return;
    }
    if (event.keyCode == kKeyCodeReturn) {
        sendAction();
        return;
    }
    std::string text = text_.string();
    // Tested before the characters, since a delete character (0x7F) would pass the 0x20 test and
    // be appended.
    if (event.keyCode == kKeyCodeDelete) {
        if (text.empty()) return;
        text = dropLastCharacter(std::move(text));
    } else if (!event.characters.empty() && static_cast<unsigned char>(event.characters.front()) >= 0x20) {
        // Unsigned comparison admits multibyte UTF-8, whose bytes would be negative as signed
        // chars.
        text += event.characters;
    } else {
        Control::keyDown(event);
        return;
    }
    // The old attributes are carried over, so typing keeps the styling that setStringValue would
    // drop.
    text_ = AttributedString(std::move(text), text_.attributes());
    setNeedsDisplay();
    if (onChange_) onChange_(*this);
}

void TextField::draw(GraphicsContext& context, const Rect& /*dirtyRect*/) {
    cairo_t* cr = context.cairo();
    const Rect b = bounds();
    if (drawsBackground_ && backgroundColor_.alpha > 0) {
        cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
        cairo_set_source_rgba(cr, backgroundColor_.red, backgroundColor_.green, backgroundColor_.blue,
                              backgroundColor_.alpha);
        cairo_fill(cr);
    }
    if (bordered_ || bezeled_) {
        // The half-unit offset centres the line in the outermost pixels: for a width of 100 it
        // runs from 0.5 to 99.5.
        cairo_rectangle(cr, b.minX() + 0.5, b.minY() + 0.5, b.width() - 1, b.height() - 1);
        cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 1);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    TextAttributes defaults;
    defaults.paragraph =
        ParagraphStyle{.alignment = alignment_, .lineBreakMode = wraps_ ? LineBreakMode::wordWrap : lineBreak_};
    // Drawn again every frame: the filled copy reuses its room.
    thread_local AttributedString text;
    text.assignWithDefaults(text_, defaults);
    const Rect area = textRect();
    drawText(context, text, area, font(), textColor_);
    if (editable_ && isEnabled() && isFirstResponder()) drawCaret(context, text, area);
}

void TextField::drawCaret(GraphicsContext& context, const AttributedString& text, const Rect& area) const {
    const Size measured = measureText(text, font());
    double x = area.minX() + measured.width;
    if (alignment_ == TextAlignment::right) x = area.maxX();
    if (alignment_ == TextAlignment::center) x = area.midX() + measured.width / 2;
    // Keeps the one-unit caret inside the area. With an area from 4 to 54 and text 20 wide, x is
    // 24 by default, 39 centred, and 53 instead of 54 when right aligned.
    x = std::min(x, area.maxX() - 1);
    const double height = std::min(area.height(), font().ascender() - font().descender());
    cairo_t* cr = context.cairo();
    cairo_rectangle(cr, std::floor(x), area.minY(), 1, height);
    cairo_set_source_rgba(cr, textColor_.red, textColor_.green, textColor_.blue, textColor_.alpha);
    cairo_fill(cr);
}

}  // namespace plat
