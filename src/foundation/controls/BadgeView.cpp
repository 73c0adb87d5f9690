/*
 * Renders the badge text into an off-screen bitmap each time a value is set and hands the image to
 * the view's layer. The bitmap uses the bounds and screen scale of that moment, so a later resize
 * does not render it again.
 */
#include "foundation/controls/BadgeView.h"

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/view/Screen.h"

#include <cmath>

BadgeView::BadgeView(const plat::Rect& frame) : plat::View(frame) { setWantsLayer(true); }

void BadgeView::setBadgeValue(std::optional<std::string> value) {
    badgeValue_ = std::move(value);
    if (badgeValue_) layer()->setContents(drawText());
}

std::shared_ptr<plat::Image> BadgeView::drawText() const {
    const double scale = plat::Screen::mainScreen()->backingScaleFactor();
    // Part pixels are cut off: 15 points at a scale of 1.5 give 22 pixels, not 22.5.
    const int wide = static_cast<int>(std::trunc(bounds().width() * scale));
    const int high = static_cast<int>(std::trunc(bounds().height() * scale));
    // Cairo makes no surface of no pixels.
    if (wide <= 0 || high <= 0) return nullptr;
    plat::BitmapContext bitmap(wide, high);
    plat::GraphicsContext& context = bitmap.context();
    // From here on drawing is in points, so at a scale of 2 the 9-point font is rendered at 18
    // pixels.
    context.scale(scale, scale);
    context.setShouldAntialias(true);
    plat::TextAttributes attributes;
    attributes.font = plat::Font::requested(kFontFamily, kFontSize);
    attributes.foreground = plat::Color::white();
    plat::AttributedString(badgeValue_.value_or(""), attributes).draw(context, {0, 0});
    return bitmap.makeImage({static_cast<double>(wide), static_cast<double>(high)});
}
