#pragma once

#include <vector>

namespace test {

/// Interleaved 16-bit stereo that behaves like music for level-following
/// effects: a bass line, a melody that steps four times a second, a little
/// noise and a slow swell, different in the two channels.
std::vector<short> musicLikeStereo(int rate, int seconds);

}  // namespace test
