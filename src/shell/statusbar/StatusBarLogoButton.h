#pragma once

#include "foundation/controls/SimpleProgressButton.h"

#include <functional>

/// The menu-bar item's logo: a progress button that takes the first press
/// on the item's window, since the item is clicked while another
/// application is in front, and says when it is pressed.
///
/// Thread contract: main thread only.
class StatusBarLogoButton final : public SimpleProgressButton {
public:
    /// Called at each left press, before the button handles it.
    std::function<void()> onPress;

    bool acceptsFirstMouse(const plat::Event& /*event*/) const override { return true; }
    void mouseDown(const plat::Event& event) override {
        if (onPress) onPress();
        SimpleProgressButton::mouseDown(event);
    }
    std::string className() const override { return "StatusBarLogoButton"; }
};
