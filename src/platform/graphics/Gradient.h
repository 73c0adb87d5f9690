#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"

#include <vector>

namespace plat {

class GraphicsContext;

/// Colours at locations from 0 to 1 along a line.
class Gradient {
public:
    /// Without locations (or with a different count) the colours are evenly spaced.
    Gradient(std::vector<Color> colors, std::vector<double> locations = {});

    const std::vector<Color>& colors() const { return colors_; }
    const std::vector<double>& locations() const { return locations_; }

    /// Fills the clip area with the gradient from `start` to `end`; beyond
    /// its two ends nothing is drawn.
    void drawLinear(GraphicsContext& context, Point start, Point end) const;

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
};

}  // namespace plat
