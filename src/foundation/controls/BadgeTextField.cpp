/*
 * Applies the badge's look once, at construction.
 */
#include "foundation/controls/BadgeTextField.h"

#include "platform/layer/Layer.h"

BadgeTextField::BadgeTextField(const plat::Rect& frame) : plat::TextField(frame) {
    setTextColor(plat::Color::white());
    setFont(plat::Font::systemFont(kFontSize));
    setBackgroundColor({1, 0, 0, 1});
    setDrawsBackground(true);
    setEditable(false);
    setSelectable(false);
    // Must come before the layer calls below, which need the layer it requests.
    setWantsLayer(true);
    layer()->setCornerRadius(kCornerRadius);
    layer()->setMasksToBounds(true);
}
