#pragma once

namespace plat {

/// A size in device pixels: what a view draws a picture into, its points
/// times the screen's scale.
struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace plat
