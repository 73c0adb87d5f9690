#pragma once

#include <memory>

namespace plat {
class Image;
}

/// The picture drawn, filling it, into a canvas of twice its size in pixels
/// at one pixel a point. A picture whose longer side passes 1024 points is
/// first scaled down to 1024, so the canvas is at most 2048 pixels a side.
/// Nothing for a picture without area.
std::shared_ptr<plat::Image> portraitBlurCanvas(const plat::Image& picture);

/// The page's background from a cover: one pass of a 161 × 161 box with
/// extended edges over the four channels of `portraitBlurCanvas`, returned
/// opaque at the canvas's size. The colours stay those of the picture.
/// Nothing for nothing and for a picture without area.
///
/// Thread contract: any thread; the picture must not change meanwhile.
std::shared_ptr<plat::Image> accelerateBlurWithImage(const std::shared_ptr<plat::Image>& picture);
