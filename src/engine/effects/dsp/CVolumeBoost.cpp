#include "engine/effects/dsp/CVolumeBoost.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace PlimoPlayer {

namespace {

constexpr float kMaxGain = 30.0f;
// From one segment to the next a gain moves by its gap over this.
constexpr float kGapDivisor = 20.0f;

struct Level {
    int32_t peak = 0;
    int32_t rms = 0;
};

Level measure(const int16_t* pcm, int count) {
    Level level;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const int32_t sample = pcm[i];
        level.peak = std::max(level.peak, std::abs(sample));
        sum += static_cast<double>(sample) * sample;
    }
    level.rms = static_cast<int32_t>(std::sqrt(sum / count));
    return level;
}

}  // namespace

void CVolumeBoost::init(int rate, int channels) {
    segment_ = static_cast<int>(std::min<int64_t>(int64_t{channels} * rate * 25 / 1000, INT_MAX));
    lastGain_ = kNoGain;
}

void CVolumeBoost::setEnergy(float energy) {
    if (energy <= 0.0f) {
        energy_ = 0.0f;
        target_ = 0.0f;
        return;
    }
    energy_ = energy;
    const double power = std::trunc(std::pow(10.0, energy / 20.0));
    target_ = power > 32767.0 ? 32767.0f : static_cast<float>(power);
}

void CVolumeBoost::process(int16_t* pcm, int bytes) {
    if (energy_ <= 0.0f || segment_ < 1 || pcm == nullptr) return;
    const int count = bytes / 2;
    if (count <= 0) return;
    const int segments = (count - 1) / segment_ + 1;
    // Without scratch storage the block passes unchanged.
    auto* gains = reinterpret_cast<float*>(scratch_.reserve(2 * segments * static_cast<int>(sizeof(float))));
    if (gains == nullptr) return;
    float* const floors = gains + segments;

    float previous = lastGain_;
    for (int s = 0; s < segments; ++s) {
        const int begin = s * segment_;
        const Level level = measure(pcm + begin, std::min(segment_, count - begin));
        float want = 1.0f;
        if (level.rms > 0 && target_ > level.rms && level.peak > 0) {
            want = static_cast<float>(std::min<double>(target_ / static_cast<float>(level.rms), 32767.0 / level.peak));
            want = std::min(want, kMaxGain);
        }
        // A segment whose peak is -32768 may have wanted slightly less than
        // 1.0; only the very first segment after `init` rises without limit.
        if (previous == kNoGain) {
            floors[s] = 1.0f;
        } else {
            const float fall = previous - (previous - 1.0f) / kGapDivisor;
            if (want > previous) want = previous + (want - previous) / kGapDivisor;
            floors[s] = std::min(want, fall);
        }
        gains[s] = want;
        previous = want;
    }
    lastGain_ = previous;

    for (int s = segments - 1; s >= 1; --s) {
        const float up = gains[s] + (gains[s] - 1.0f) / kGapDivisor;
        if (up < gains[s - 1]) gains[s - 1] = std::max(up, floors[s - 1]);
    }

    for (int s = 0; s < segments; ++s) {
        const int end = std::min(count, (s + 1) * segment_);
        for (int i = s * segment_; i < end; ++i) {
            // A gain never exceeds 32767 / peak of its segment; the clamp
            // only guards against float rounding at that bound.
            const float scaled = static_cast<float>(pcm[i]) * gains[s];
            pcm[i] = static_cast<int16_t>(std::clamp(static_cast<int32_t>(scaled), -32768, 32767));
        }
    }
}

}  // namespace PlimoPlayer
