#pragma once

#include "platform/geometry/Geometry.h"

#include <memory>
#include <vector>

namespace plat {

/// A display. Screen space has its origin at the bottom left of the first
/// screen, y up. Headless there is one screen (0, 0, 1440, 900) whose
/// visible frame leaves 25 points for the menu bar, at scale 1; tests
/// change the scale or add screens.
///
/// Thread contract: main thread only.
class Screen {
public:
    Screen(const Rect& frame, const Rect& visibleFrame, double backingScale)
        : frame_(frame), visibleFrame_(visibleFrame), backingScale_(backingScale) {}

    const Rect& frame() const { return frame_; }
    const Rect& visibleFrame() const { return visibleFrame_; }
    double backingScaleFactor() const { return backingScale_; }
    void setBackingScaleFactor(double scale) { backingScale_ = scale; }

    /// All screens, the first holding the menu bar.
    static const std::vector<std::shared_ptr<Screen>>& screens();
    static std::shared_ptr<Screen> mainScreen() { return screens().front(); }
    static void addScreen(std::shared_ptr<Screen> screen);
    /// Replaces all screens (a window system's monitors); ignored when empty.
    static void setScreens(std::vector<std::shared_ptr<Screen>> screens);
    /// Back to the one default screen.
    static void reset();
    /// The screen holding most of `rect`; the main screen when none does.
    static std::shared_ptr<Screen> screenFor(const Rect& rect);

private:
    Rect frame_;
    Rect visibleFrame_;
    double backingScale_;
};

}  // namespace plat
