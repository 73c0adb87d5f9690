/*
 * Synthesises a repeatable stereo test signal: the noise generator starts from a fixed seed, so
 * equal arguments give equal samples.
 */
#include "support/MusicSignal.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace test {

std::vector<short> musicLikeStereo(int rate, int seconds) {
    const std::size_t frames = static_cast<std::size_t>(rate) * seconds;
    std::vector<short> pcm(frames * 2);
    unsigned noise = 1;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double swell = 0.3 + 0.7 * std::abs(std::sin(std::numbers::pi * t / 3.0));
        const double bass = 6000.0 * std::sin(2.0 * std::numbers::pi * 55.0 * t);
        const double melody = 3000.0 * std::sin(2.0 * std::numbers::pi * (440.0 + 110.0 * std::floor(t * 4.0)) * t);
        noise = noise * 1103515245u + 12345u;
        // The shift binds before the mask, giving 0 to 1023 less 512. Even 6000 + 3000 + 512 at
        // full swell fits a short, so the casts below never overflow.
        const double hiss = static_cast<double>(noise >> 16 & 0x3ff) - 512.0;
        pcm[2 * i] = static_cast<short>(swell * (bass + melody) + hiss);
        pcm[2 * i + 1] = static_cast<short>(swell * (bass - melody) - hiss);
    }
    return pcm;
}

}  // namespace test
