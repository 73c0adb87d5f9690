#pragma once

#include "platform/view/View.h"

/// A transparent view laid over a whole view while a loading panel shows:
/// it swallows left presses, so nothing beneath it is clicked.
///
/// Thread contract: main thread only.
class HUDNoMouseView : public plat::View {
public:
    using View::View;

    void mouseDown(const plat::Event& /*event*/) override {}
    std::string className() const override { return "HUDNoMouseView"; }
};
