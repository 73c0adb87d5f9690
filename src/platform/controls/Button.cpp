/*
 * Keeps a button's press state and hands title and font on to its cell, which also supplies the
 * rectangle the title is drawn in. A press highlights, a drag makes the highlight follow the
 * pointer in and out, and a release clears it and advances the state only when inside.
 */
#include "platform/controls/Button.h"

#include "platform/graphics/TextHooks.h"

namespace plat {

void Button::setTitle(std::string title) { setAttributedTitle(AttributedString(std::move(title))); }

void Button::setAttributedTitle(AttributedString title) {
    cell_->setAttributedTitle(std::move(title));
    setNeedsDisplay();
}

void Button::setFont(Font font) {
    cell_->setFont(std::move(font));
    setNeedsDisplay();
}

void Button::setCell(std::shared_ptr<ButtonCell> cell) {
    // Ignoring null keeps cell_ set, which the other methods rely on without checking.
    if (!cell) return;
    cell->setAttributedTitle(cell_->attributedTitle());
    cell->setFont(cell_->font());
    cell_ = std::move(cell);
    setNeedsDisplay();
}

void Button::draw(GraphicsContext& context, const Rect& /*dirtyRect*/) {
    if (imagePosition_ == ImagePosition::ImageOnly || cell_->attributedTitle().empty()) return;
    drawText(context, cell_->attributedTitle(), cell_->titleRectForBounds(bounds()), cell_->font(), Color::black());
}

void Button::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    setNeedsDisplay();
}

void Button::advanceState() {
    // Any state other than on, mixed included, turns on.
    if (type_ != Type::Push) state_ = state_ == kStateOn ? kStateOff : kStateOn;
}

void Button::performClick() {
    if (!isEnabled()) return;
    setHighlighted(true);
    advanceState();
    setHighlighted(false);
    sendAction();
}

void Button::trackPress(const Event&) { setHighlighted(true); }

void Button::trackDrag(const Event& event) { setHighlighted(isInside(event)); }

void Button::trackRelease(const Event&, bool inside) {
    setHighlighted(false);
    if (inside) advanceState();
}

}  // namespace plat
