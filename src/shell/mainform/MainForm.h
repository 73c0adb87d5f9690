#pragma once

#include "foundation/controls/DragView.h"
#include "platform/view/TrackingArea.h"

#include <memory>

/// The main window's root view: its background drags the window, and one
/// tracking area over its frame follows the pointer while the application
/// is active.
///
/// Thread contract: main thread only.
class MainForm : public DragView {
public:
    static constexpr unsigned kTrackingOptions = plat::kTrackingMouseMoved | plat::kTrackingActiveInActiveApp;

    static std::shared_ptr<MainForm> create(const plat::Rect& frame);

    const std::shared_ptr<plat::TrackingArea>& trackingArea() const { return trackingArea_; }
    void updateTrackingAreas() override;
    std::string className() const override { return "MainForm"; }

private:
    using DragView::DragView;

    std::shared_ptr<plat::TrackingArea> trackingArea_;
};
