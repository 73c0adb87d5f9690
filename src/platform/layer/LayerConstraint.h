#pragma once

#include <string>

namespace plat {

/// An edge, centre or size of a layer's frame.
enum class LayerAttribute { MinX, MidX, MaxX, Width, MinY, MidY, MaxY, Height };

/// Sets one attribute of a layer to scale × (an attribute of a source) +
/// offset. The source is a sibling named `sourceName`, or the superlayer for
/// "superlayer". Resolved by the constraint layout manager in the order added.
struct LayerConstraint {
    LayerAttribute attribute;
    std::string sourceName;
    LayerAttribute sourceAttribute;
    double scale = 1;
    double offset = 0;
};

}  // namespace plat
