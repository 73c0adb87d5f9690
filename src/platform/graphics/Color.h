#pragma once

#include <memory>

namespace plat {

class Image;

/// A colour as red, green, blue and alpha components between 0 and 1, or a
/// pattern colour that repeats an image and has no components of its own.
struct Color {
    Color() = default;
    Color(double r, double g, double b, double a) : red(r), green(g), blue(b), alpha(a) {}

    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    /// Set for a pattern colour; the components are then unused.
    std::shared_ptr<const Image> pattern;

    friend bool operator==(const Color&, const Color&) = default;

    static Color clear() { return {}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color grey(double white, double alpha) { return {white, white, white, alpha}; }
    /// Tiles `image` from the user-space origin of whatever it fills.
    static Color patternOf(std::shared_ptr<const Image> image) {
        Color color;
        color.alpha = 1;
        color.pattern = std::move(image);
        return color;
    }

    bool isPattern() const { return pattern != nullptr; }
    Color withAlpha(double a) const {
        Color color(red, green, blue, a);
        color.pattern = pattern;
        return color;
    }
};

}  // namespace plat
