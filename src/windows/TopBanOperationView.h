#pragma once

#include "platform/controls/Control.h"

#include <string>

namespace plat {
class Window;
}

/// Blocks a parent window while a modal or floating child is up: it covers
/// the parent's content, takes every press (even the one that would only
/// activate the window) and answers it with the alert sound.
///
/// Thread contract: main thread only.
class TopBanOperationView : public plat::Control {
public:
    using Control::Control;

    /// Covers the window's content and turns its mouse-moved delivery off.
    static void showSelf(plat::Window& window);
    /// Removes the topmost overlay and gives the window back its mouse-moved
    /// setting; off when there was no overlay.
    static void hideSelf(plat::Window& window);

    /// The window's mouse-moved setting from before the overlay.
    bool acceptMouseEvent() const { return acceptMouseEvent_; }

    bool acceptsFirstMouse(const plat::Event& /*event*/) const override { return true; }
    void mouseDown(const plat::Event& event) override;
    std::string className() const override { return "TopBanOperationView"; }

private:
    bool acceptMouseEvent_ = false;
};
