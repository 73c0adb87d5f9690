#pragma once

#include "platform/graphics/Shadow.h"

#include <cairo.h>

#include <cstdint>
#include <functional>

namespace plat {

/// Runs `draw` twice: once into an off-screen alpha bitmap the size of
/// `cr`'s target, which is blurred and composited as the shadow, then into
/// `cr` itself. `draw` sets its own source on the context it is given.
/// Targets that are not image surfaces get no shadow.
void drawWithShadow(cairo_t* cr, const Shadow& shadow, const std::function<void(cairo_t*)>& draw);

/// Three box-blur passes over an A8 bitmap, close to a Gaussian whose
/// visible spread is about `radius` pixels.
void blurAlpha(std::uint8_t* data, int width, int height, int stride, double radius);

}  // namespace plat
