#pragma once

#include "platform/view/View.h"

/// A bar of the video view: a press between its controls neither drags the
/// window nor reaches the picture below.
///
/// Thread contract: main thread only.
class MvTopView : public plat::View {
public:
    using View::View;
    void mouseDown(const plat::Event& /*event*/) override {}
    void mouseUp(const plat::Event& /*event*/) override {}
    void mouseDragged(const plat::Event& /*event*/) override {}
    std::string className() const override { return "MvTopView"; }
};
