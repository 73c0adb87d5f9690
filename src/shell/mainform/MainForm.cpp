#include "shell/mainform/MainForm.h"

std::shared_ptr<MainForm> MainForm::create(const plat::Rect& frame) {
    std::shared_ptr<MainForm> view(new MainForm(frame));
    view->updateTrackingAreas();
    return view;
}

void MainForm::updateTrackingAreas() {
    const auto self = weak_from_this().lock();
    // Called while the view is built, before it can own an area.
    if (!self) return;
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    trackingArea_ = std::make_shared<plat::TrackingArea>(frame(), kTrackingOptions, self);
    addTrackingArea(trackingArea_);
}
