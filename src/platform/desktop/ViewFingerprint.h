#pragma once

#include "platform/geometry/Geometry.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace plat {

class View;

void mixFingerprint(std::uint64_t& hash, std::uint64_t value);
void mixFingerprint(std::uint64_t& hash, double value);

/// Mixes into `hash` what a view tree looks like to whoever draws it: it
/// changes whenever anything drawn may have changed. The display pass
/// clears the views' marks, so it is read before that pass. `visit` sees
/// every view of the tree on the way.
void mixViewFingerprint(std::uint64_t& hash, View& view, const std::function<void(View&)>& visit = {});

/// What a view tree looks like to whoever draws it, split so that a window
/// can tell a picture swapped in place from every other change: the
/// pixels of opaque pictures are listed apart, everything else drawn goes
/// into the fingerprint, the sizes of those pictures included.
struct TreeLook {
    /// An opaque picture shown by a layer: it hides whatever lies beneath
    /// it, and one of the same size lands on the same pixels.
    struct Picture {
        std::uint64_t layerSerial;
        std::uint64_t contentsChangeCount;
        std::uint64_t generation;
        friend bool operator==(const Picture&, const Picture&) = default;
    };

    std::uint64_t fingerprint = 0;
    /// A view or layer asks to be displayed: its own drawing may have
    /// changed in ways no property tells.
    bool marked = false;
    /// In tree order.
    std::vector<Picture> pictures;

    /// Looks at the tree again; `visit` sees every view on the way. Keeps
    /// the room of the list from the look before.
    void take(View& root, const std::function<void(View&)>& visit = {});
};

}  // namespace plat
