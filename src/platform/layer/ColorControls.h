#pragma once

#include "platform/layer/Filter.h"

#include <cairo.h>

#include <optional>
#include <vector>

namespace plat {

/// The one colour filter layers apply to their pixels: "CIColorControls"
/// with "inputBrightness", which is added to each colour channel and
/// clamped. The other filter records stay records.
inline constexpr const char* kColorControlsFilter = "CIColorControls";
inline constexpr const char* kInputBrightness = "inputBrightness";

/// The brightness of the last colour-controls filter that sets one.
std::optional<double> colorControlsBrightness(const std::vector<Filter>& filters);

/// Adds `brightness` to the colour channels of every pixel of `surface`,
/// keeping its alpha.
void applyBrightness(cairo_surface_t* surface, double brightness);

}  // namespace plat
