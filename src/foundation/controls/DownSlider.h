#pragma once

#include "platform/controls/Slider.h"

/// A slider that tells whether the user is pressing it, so that position
/// updates from elsewhere leave the user's drag alone.
///
/// Thread contract: main thread only.
class DownSlider : public plat::Slider {
public:
    using Slider::Slider;

    bool mouseDown() const { return mouseDown_; }

    void mouseDown(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;
    std::string className() const override { return "DownSlider"; }

private:
    bool mouseDown_ = false;
};
