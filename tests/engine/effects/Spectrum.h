#pragma once

#include <cstddef>
#include <vector>

namespace test {

/// Amplitude of one frequency in a channel of interleaved float frames,
/// Hann-windowed so that a tone elsewhere leaks little: a full-scale sine
/// at `frequency` reads about 1.0.
double toneAmplitude(const std::vector<float>& interleaved, int channels, int channel, double frequency, int rate);

/// Frequency of a channel by its rising zero crossings, interpolated
/// between samples, over frames [first, end).
double zeroCrossingFrequency(const std::vector<float>& interleaved, int channels, int channel, std::size_t first,
                             int rate);

}  // namespace test
