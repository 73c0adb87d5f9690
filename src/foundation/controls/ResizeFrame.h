#pragma once

#include "platform/geometry/Geometry.h"

namespace plat {
class View;
}

/// Views that lay themselves out for a new frame implement this; the main
/// form hands its layout to them through `resizeFrame(view, rect)`.
class FrameResizing {
public:
    virtual ~FrameResizing() = default;
    virtual void resizeFrame(const plat::Rect& rect) = 0;
};

/// Tells `view` of its new frame when it lays itself out; every other view
/// ignores it.
void resizeFrame(plat::View& view, const plat::Rect& rect);
