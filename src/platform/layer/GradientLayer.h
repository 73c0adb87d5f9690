#pragma once

#include "platform/layer/Layer.h"

#include <vector>

namespace plat {

/// A layer filled with a linear gradient of its colours, from the start
/// point to the end point (unit coordinates of the bounds, y up), the end
/// colours continuing beyond them. Locations (0…1) place the colours;
/// without one per colour they are spread evenly. The points animate
/// ("startPoint", "endPoint").
class GradientLayer : public Layer {
public:
    GradientLayer();

    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> colors);
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations);
    const Point& startPoint() const { return modelValue<Point>("startPoint"); }
    void setStartPoint(const Point& point) { change("startPoint", point); }
    const Point& endPoint() const { return modelValue<Point>("endPoint"); }
    void setEndPoint(const Point& point) { change("endPoint", point); }

    void drawInContext(GraphicsContext& context) override;

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
};

}  // namespace plat
