#pragma once

#include "platform/view/View.h"

#include <string>

/// The panel of the singer photo chooser. Presses, releases and moves on
/// its background stop here, so they never reach the page behind it.
///
/// Thread contract: main thread only.
class SingerPhotoContainerView : public plat::View {
public:
    using View::View;

    void mouseDown(const plat::Event& /*event*/) override {}
    void mouseUp(const plat::Event& /*event*/) override {}
    void mouseMoved(const plat::Event& /*event*/) override {}

    std::string className() const override { return "SingerPhotoContainerView"; }
};
