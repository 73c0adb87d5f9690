#pragma once

#include "platform/graphics/PixelSize.h"
#include "platform/view/Screen.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

#include <algorithm>
#include <cmath>

namespace plat {

/// The device pixels that `points` take where `view` is shown: on its
/// window's screen, or on the main screen while it is in no window.
/// Rounded up, so that a picture of this size covers the points.
///
/// Thread contract: main thread only.
inline PixelSize devicePixels(const View& view, Size points) {
    const auto window = view.window();
    const double scale = window ? window->backingScaleFactor() : Screen::mainScreen()->backingScaleFactor();
    return {static_cast<int>(std::ceil(points.width * scale)), static_cast<int>(std::ceil(points.height * scale))};
}

/// The largest of the screens in device pixels, in each direction: what a
/// view that may fill any screen is ever drawn at.
///
/// Thread contract: main thread only.
inline PixelSize largestScreenPixels() {
    PixelSize largest;
    for (const auto& screen : Screen::screens()) {
        const Size size = screen->frame().size;
        const double scale = screen->backingScaleFactor();
        largest.width = std::max(largest.width, static_cast<int>(std::ceil(size.width * scale)));
        largest.height = std::max(largest.height, static_cast<int>(std::ceil(size.height * scale)));
    }
    return largest;
}

}  // namespace plat
