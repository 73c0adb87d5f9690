/*
 * Draws a string within the layer's bounds by turning the layer's settings into paragraph defaults
 * for the text drawing. Font size and colour are registered properties taken from the presented
 * state. The other settings are plain members, whose setters share one helper that reports the
 * change and requests a redraw.
 */
#include "platform/layer/TextLayer.h"

#include "platform/graphics/TextHooks.h"

namespace plat {

namespace {

/// The line-break mode that carries a layer's wrapping and truncation.
LineBreakMode lineBreakFor(bool wrapped, TruncationMode truncation) {
    // Wrapping wins over truncation: with wrapping on and End set the result is wordWrap, and
    // truncateTail applies once wrapping is off.
    if (wrapped) return LineBreakMode::wordWrap;
    switch (truncation) {
        case TruncationMode::None: return LineBreakMode::clip;
        case TruncationMode::Start: return LineBreakMode::truncateHead;
        case TruncationMode::Middle: return LineBreakMode::truncateMiddle;
        case TruncationMode::End: return LineBreakMode::truncateTail;
    }
    return LineBreakMode::clip;
}

}  // namespace

TextLayer::TextLayer() {
    defineProperty("fontSize", 36.0);
    defineProperty("foregroundColor", Color::white());
}

void TextLayer::changed() {
    noteChange();
    setNeedsDisplay();
}

void TextLayer::setString(AttributedString string) {
    string_ = std::move(string);
    changed();
}

void TextLayer::setFont(Font font) {
    font_ = std::move(font);
    changed();
}

void TextLayer::setAlignmentMode(TextAlignment alignment) {
    alignment_ = alignment;
    changed();
}

void TextLayer::setWrapped(bool on) {
    wrapped_ = on;
    changed();
}

void TextLayer::setTruncationMode(TruncationMode mode) {
    truncation_ = mode;
    changed();
}

void TextLayer::drawInContext(GraphicsContext& context) {
    if (!string_.empty()) {
        const PresentedState presented(*this);
        const LayerState& state = *presented;
        TextAttributes defaults;
        defaults.paragraph =
            ParagraphStyle{.alignment = alignment_, .lineBreakMode = lineBreakFor(wrapped_, truncation_)};
        // The size of font_ is replaced by the presented one, so a running size animation shows in
        // what is drawn.
        drawText(context, string_.withDefaults(defaults), state.bounds,
                 font_.withSize(extraValue<double>(state, "fontSize")), extraValue<Color>(state, "foregroundColor"));
    }
    Layer::drawInContext(context);
}

}  // namespace plat
