/*
 * Carries the shared volume between the popover's slider and the video view: loading shows the
 * stored volume, and each slider action sends a new one back.
 */
#include "mv/MvVolumeController.h"

#include "mv/MVView.h"
#include "mv/look/MvPopoverWindow.h"
#include "platform/controls/Slider.h"

#include <cmath>

MvVolumeController::MvVolumeController() : ViewController(kInterfaceName) {
    answerAction("volumeChanged:", [this](const plat::Object*) { volumeChanged(); });
}

void MvVolumeController::volumeChanged() {
    const auto slider = volumeSlider();
    const auto view = parentMVView();
    // Both references are weak, so a change that arrives after either has gone is dropped.
    if (!slider || !view) return;
    // Whole steps only: a slider at 37.8 sends 0.37.
    view->slideVolumeChange(static_cast<float>(std::trunc(slider->doubleValue()) / kSteps));
}

void MvVolumeController::viewDidLoad() {
    const auto slider = volumeSlider();
    if (!slider) return;
    slider->setMinValue(0);
    slider->setMaxValue(kSteps);
    // Truncated as a whole step: 0.999 shows 99.
    if (const auto parent = parentMVView())
        slider->setDoubleValue(std::trunc(static_cast<double>(parent->storedVolume()) * kSteps));
    slider->setTarget(std::static_pointer_cast<plat::Responder>(shared_from_this()));
    slider->setAction("volumeChanged:");
}

void MvVolumeController::viewDidAppear() { makePopoverWindowClear(*view()); }
