/*
 * Sets button pictures by base name; a check box gets its selected ones first, so the closing
 * updateImage() finds both sets in place.
 */
#include "mv/look/MvButtonImages.h"

#include "foundation/controls/ButtonImages.h"
#include "foundation/controls/PolymCheckBox.h"

void setMvButtonImages(PolymButton& button, const std::string& base) {
    setButtonImages(button, base);
    button.updateImage();
}

void setMvCheckBoxImages(PolymCheckBox& box, const std::string& base) {
    setSelectedImages(box, base);
    setMvButtonImages(box, base);
}
