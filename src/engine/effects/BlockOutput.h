#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// Hands `count` samples out as an effect's result for a block of `size`
/// bytes at `in`: copied over the block when they fit, else in a new
/// buffer through `*out` (see `AudioEffect::run`). Without an output
/// pointer, or when the buffer cannot be had, the samples are dropped and
/// `*outSize` is 0.
void handOutSamples(const int16_t* samples, int count, short* in, int size, char** out, int* outSize);

}  // namespace PlimoPlayer
