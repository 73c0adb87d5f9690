/*
 * Merges the style list of each name into one attribute set and uses that set both to measure text
 * and to draw it into bitmaps. Measuring and drawing both go through computed(), which builds an
 * entry on first request and keeps it until setStyles() drops it. Measured heights have the
 * style's height offset taken off, whereas drawing takes its box from the caller as given.
 */
#include "lyrics/draw/LyricImageDataProvider.h"

#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/draw/LyricBitmapLimit.h"

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextHooks.h"
#include "platform/view/Screen.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

/// Measures the line height of a style's font before any height offset is known.
constexpr std::string_view kSampleText = "HelloPlimo";

// Keys and values pair up by position, as far as the shorter list goes. When two styles set the
// same key, the later one in the list wins, so the order of the list matters.
LyricAttributes merged(const LyricStyleList& styles, double height) {
    LyricAttributes attributes;
    for (const auto& style : styles) {
        const auto keys = style->getAttributeKeys();
        if (!keys) continue;
        const auto values = style->getAttributeValues({0, height}, false);
        if (!values) continue;
        const std::size_t count = std::min(keys->size(), values->size());
        for (std::size_t i = 0; i < count; ++i) attributes.insert_or_assign(std::string((*keys)[i]), (*values)[i]);
    }
    return attributes;
}

// Keeps a font style that offers no font attribute from feeding its metrics into the height
// offset.
bool setsFont(const BaseLyricStyle& style) {
    const auto keys = style.getAttributeKeys();
    return keys && std::find(keys->begin(), keys->end(), NSFontAttributeName) != keys->end();
}

// The scale later multiplies bitmap sizes, so a zero, negative or non-finite answer is replaced by
// 1.
double screenScale() {
    const double scale = plat::Screen::mainScreen()->backingScaleFactor();
    return scale > 0 && std::isfinite(scale) ? scale : 1;
}

}  // namespace

LyricImageDataProvider::LyricImageDataProvider()
    : spaceImage_(std::make_shared<plat::Image>(plat::Size{1, 1}, 1)), scale_(screenScale()) {}

void LyricImageDataProvider::setStyles(LyricStyleList styles, std::string_view styleName) {
    styles_.insert_or_assign(std::string(styleName), std::move(styles));
    if (const auto found = computed_.find(styleName); found != computed_.end()) computed_.erase(found);
}

const LyricStyleList& LyricImageDataProvider::getStyles(std::string_view styleName) const {
    // Gives the returned reference an empty list to bind to that outlives the call.
    static const LyricStyleList kNone;
    const auto found = styles_.find(styleName);
    return found == styles_.end() ? kNone : found->second;
}

const LyricAttributes& LyricImageDataProvider::getStyle(std::string_view styleName) {
    return computed(styleName).attributes;
}

// Merges twice, because the height handed to the styles depends on metrics that need merged
// attributes first. The first pass uses height 0 and measures a sample line. With a line height of
// 20, an ascender of 15 and a descender of -4, the offset is 20 - 19 = 1 and the second pass gets
// height 19. Without a usable font style the offset stays 0 and the full line height is passed.
const LyricImageDataProvider::Computed& LyricImageDataProvider::computed(std::string_view styleName) {
    if (const auto found = computed_.find(styleName); found != computed_.end()) return found->second;
    const LyricStyleList& styles = getStyles(styleName);
    Computed result;
    result.attributes = merged(styles, 0);
    const double lineHeight =
        std::trunc(plat::AttributedString(std::string(kSampleText), textAttributes(result.attributes)).size().height);
    // Single precision, as the metrics have always been combined; the
    // last font style wins.
    float offset = 0;
    for (const auto& style : styles) {
        const auto* font = dynamic_cast<const FontLyricStyle*>(style.get());
        if (!font || !setsFont(*font)) continue;
        const auto ascender = static_cast<float>(font->getAscender());
        const auto descender = static_cast<float>(font->getDescender());
        offset = static_cast<float>(lineHeight) - (std::fabs(descender) + ascender);
    }
    result.offsetHeight = offset;
    // Gradients span the glyphs, not the whole line.
    result.attributes = merged(styles, std::trunc(lineHeight - result.offsetHeight));
    result.text = textAttributes(result.attributes);
    // Map nodes do not move, so references to this entry survive the adding of other names.
    return computed_.emplace(std::string(styleName), std::move(result)).first->second;
}

plat::Size LyricImageDataProvider::getWordSize(std::string_view text, std::string_view styleName) {
    const Computed& style = computed(styleName);
    // Only installed text hooks read the fallback font; it never changes.
    static const plat::Font kFallback = plat::Font::systemFont(plat::Font::kSystemFontSize);
    const plat::Size measured =
        plat::measureTextUnrounded(plat::AttributedString(std::string(text), style.text), kFallback);
    // The offset comes off before truncating, so the fraction is dropped only once: 20.75 less 1.5
    // gives 19.
    return {std::trunc(measured.width), std::trunc(measured.height - style.offsetHeight)};
}

std::shared_ptr<plat::Image> LyricImageDataProvider::createLyricImage(std::string_view text, std::string_view styleName,
                                                                      plat::Size size) {
    // The scale calculation divides by both sides, so zero, negative and non-finite sizes must
    // stop here; NaN already fails the first comparisons.
    const bool usable = size.width > 0 && size.height > 0 && std::isfinite(size.width) && std::isfinite(size.height);
    if (!usable) return spaceImage_;
    const double scale = fittingLyricBitmapScale(size, scale_);
    // A box of 300 × 20 points at scale 2 becomes 600 × 40 pixels. The side limit also keeps both
    // products well inside the range of int.
    const int pixelsWide = static_cast<int>(scale * size.width);
    const int pixelsHigh = static_cast<int>(scale * size.height);
    // Truncation can leave no pixels at all: 0.4 points at scale 2 is 0.8, which becomes 0.
    if (pixelsWide < 1 || pixelsHigh < 1) return spaceImage_;

    const plat::AttributedString string(std::string(text), computed(styleName).text);
    plat::BitmapContext bitmap(pixelsWide, pixelsHigh);
    plat::GraphicsContext& context = bitmap.context();
    context.saveGraphicsState();
    // Lets the string draw in points while the bitmap is counted in pixels.
    context.scale(scale, scale);
    context.setShouldAntialias(true);
    string.draw(context, plat::Point{0, 0});
    context.restoreGraphicsState();
    // Moves out of the bitmap, so neither it nor its context may be used after this.
    return std::move(bitmap).takeImage({static_cast<double>(pixelsWide), static_cast<double>(pixelsHigh)});
}
