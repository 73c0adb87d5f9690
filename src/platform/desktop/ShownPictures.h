#pragma once

#include "platform/geometry/Geometry.h"

#include <cstdint>
#include <vector>

namespace plat {

class Layer;
class View;

/// What of a window must be drawn again.
struct WindowDamage {
    enum class Extent { None, Area, Whole };
    Extent extent = Extent::None;
    /// In the window system's pixels (top left origin, y down); for `Area`.
    Rect area;

    void add(const WindowDamage& more);
};

/// The pictures of a window's layer-backed views as last drawn. When
/// nothing else in the window changed, a picture swapped in place needs
/// no more drawn again than the part of the window it covers: a video
/// repaints its own box and leaves the rest alone.
///
/// Each pass notes the views in tree order; the tree's shape must be the
/// same as in the pass before for `changed` to compare them, which the
/// window's fingerprint tells.
///
/// Thread contract: main thread only.
class ShownPictures {
public:
    void beginPass() { seen_.clear(); }
    /// Notes `view`'s own layer, if it has one that it does not host.
    /// `height` is the window's, for turning the kit's y-up space over.
    void note(View& view, double height);
    /// What changed among the noted pictures since the last pass, and makes
    /// this pass the last.
    WindowDamage endPass();

private:
    struct Picture {
        const Layer* layer;
        std::uint64_t contentsChangeCount;
        /// False when the picture may show outside `area`.
        bool bounded;
        Rect area;
    };
    std::vector<Picture> drawn_;
    std::vector<Picture> seen_;
};

}  // namespace plat
