/*
 * Decides at the press, from the state, whether press and release reach the base button.
 */
#include "foundation/controls/ManualButton.h"

void ManualButton::mouseDown(const plat::Event& event) {
    pressTaken_ = state() != kStateOn;
    if (pressTaken_) Button::mouseDown(event);
}

void ManualButton::mouseUp(const plat::Event& event) {
    if (!pressTaken_) return;
    pressTaken_ = false;
    Button::mouseUp(event);
}
