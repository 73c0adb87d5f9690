/*
 * Lets the base class finish waking first, and skips the callback if its object is gone.
 */
#include "foundation/controls/ZQMacButton.h"

void ZQMacButton::awakeFromNib() {
    plat::Button::awakeFromNib();
    if (const auto nib = zqNibInterface.lock()) nib->zqAwakeFromNibCallback(*this);
}
