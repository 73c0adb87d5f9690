/*
 * Pushes the two channels of each stereo frame apart by a percentage of their difference,
 * saturating at the 16-bit limits.
 */
#include "engine/effects/dsp/CSurroundEffect.h"

#include <algorithm>

namespace PlimoPlayer {

namespace {

int16_t clamp16(int32_t value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

}  // namespace

void CSurroundEffect::update(const Settings& settings) {
    on_ = settings.on;
    level_ = std::clamp(settings.level, 0, 100);
}

void CSurroundEffect::process(int16_t* pcm, int bytes) const {
    if (on_ == 0 || level_ == 0 || pcm == nullptr) return;
    const int frames = bytes / 4;
    for (int i = 0; i < frames; ++i) {
        const int32_t left = pcm[2 * i];
        const int32_t right = pcm[2 * i + 1];
        // At level 50, 1000 and 200 become 1400 and -200; equal channels have no difference and
        // stay unchanged.
        pcm[2 * i] = clamp16(left + (left - right) * level_ / 100);
        pcm[2 * i + 1] = clamp16(right + (right - left) * level_ / 100);
    }
}

}  // namespace PlimoPlayer
