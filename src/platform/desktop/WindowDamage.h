#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/layer/LayerRenderer.h"

#include <vector>

namespace plat {

struct TreeLook;

/// What of a window must be drawn again.
struct WindowDamage {
    enum class Extent { None, Area, Whole };
    Extent extent = Extent::None;
    /// In the window system's pixels (top left origin, y down); for `Area`.
    Rect area;

    static WindowDamage whole() { return {Extent::Whole, {}}; }
    void add(const WindowDamage& more);
};

/// What changed in a window between two looks at its tree: nothing; the
/// boxes where opaque pictures were swapped for others of their size, when
/// nothing else changed; else the whole window. `drawn` tells where each
/// picture was drawn last; a swapped picture that was not drawn then
/// damages the whole window, as does any mark to display.
WindowDamage damageBetween(const TreeLook& before, const TreeLook& now, const std::vector<DrawnPicture>& drawn);

}  // namespace plat
