/*
 * Drops a press made while the state is on, and its release with it.
 */
#include "foundation/controls/ManaualButton.h"

void ManaualButton::mouseDown(const plat::Event& event) {
    pressTaken_ = state() != kStateOn;
    if (pressTaken_) Button::mouseDown(event);
}

void ManaualButton::mouseUp(const plat::Event& event) {
    if (!pressTaken_) return;
    pressTaken_ = false;
    Button::mouseUp(event);
}
