#pragma once

#include <cstdint>

namespace plat {

/// One pass of a `kernel` × `kernel` box over each of the four 8-bit
/// channels of 32-bit pixels, edges extended (a pixel beyond the bitmap
/// repeats the nearest edge pixel), each average rounded to nearest.
/// `kernel` is odd and at least 1; `source` and `destination` are distinct
/// bitmaps of the same size and `stride`.
///
/// Separable running sums: the work per pixel does not grow with the
/// kernel, and the scratch is one row of column sums. `kernel` ≤ 257.
void boxBlur(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int stride, int kernel);

}  // namespace plat
