#include "foundation/controls/DownSlider.h"

// The kit's slider tracks through the ordinary press, drag and release
// events, so the release reaches this handler and the flag comes down.
void DownSlider::mouseDown(const plat::Event& event) {
    mouseDown_ = true;
    Slider::mouseDown(event);
}

void DownSlider::mouseUp(const plat::Event& event) {
    mouseDown_ = false;
    Slider::mouseUp(event);
}
