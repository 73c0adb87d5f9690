#pragma once

#include "platform/view/Event.h"

namespace plat {
class Window;
}

/// Lets a view's background drag its window: a left press hands the drag to
/// the window, which then follows the pointer by itself until the release.
///
/// Thread contract: main thread only.
class DragWindowImpl {
public:
    /// Set from creation on: the window system moves the window, so the
    /// view's own drag and release handling stays out of the way.
    bool useNewApi() const { return useNewApi_; }

    void mouseDown(const plat::Event& event, plat::Window* window) const;
    void mouseUp(const plat::Event& event, plat::Window* window) const;
    void mouseDragged(const plat::Event& event, plat::Window* window) const;

private:
    bool useNewApi_ = true;
};
