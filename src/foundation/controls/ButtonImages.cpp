/*
 * Looks up pictures by a base name plus a state suffix and replaces four image fields per call.
 * The two functions write different fields, so neither overwrites what the other stored.
 */
#include "foundation/controls/ButtonImages.h"

#include "foundation/controls/PolymCheckBox.h"
#include "platform/graphics/Image.h"

void setButtonImages(PolymButton& button, const std::string& base) {
    button.normalImage = plat::Image::named(base);
    button.hoverImage = plat::Image::named(base + "Hover");
    button.downImage = plat::Image::named(base + "Down");
    button.disableImage = plat::Image::named(base + "Disable");
}

void setSelectedImages(PolymCheckBox& box, const std::string& base) {
    box.selectNormalImage = plat::Image::named(base + "On");
    box.selectHoverImage = plat::Image::named(base + "OnHover");
    box.selectDownImage = plat::Image::named(base + "OnDown");
    box.selectDisableImage = plat::Image::named(base + "OnDisable");
}
