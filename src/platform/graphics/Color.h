#pragma once

namespace plat {

/// A colour as red, green, blue and alpha components between 0 and 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    friend bool operator==(const Color&, const Color&) = default;

    static Color clear() { return {}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    Color withAlpha(double a) const { return {red, green, blue, a}; }
};

}  // namespace plat
