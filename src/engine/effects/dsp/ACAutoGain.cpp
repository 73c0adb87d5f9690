#include "engine/effects/dsp/ACAutoGain.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace PlimoPlayer {

namespace {

constexpr double kLevelFrequency = 2200.0;
constexpr double kLevelQ = 0.33;
constexpr int kWarmupBlocks = 100;
constexpr float kInverseLn10 = static_cast<float>(1.0 / std::numbers::ln10);
// A rising gain moves this fraction as fast as a falling one.
constexpr float kRiseShare = 0.0625f;

}  // namespace

ACAutoGain::ACAutoGain() { reset(); }

void ACAutoGain::setParameters(float ratio, float gain, float maxGain) {
    inverseRatio_ = 1.0f / (1.0f + ratio);
    gain_ = gain;
    maxGain_ = maxGain;
}

void ACAutoGain::setSampleRate(int rate) {
    if (rate == sampleRate_) return;
    sampleRate_ = rate;
    reset();
}

void ACAutoGain::reset() {
    for (BiquadX& filter : levelFilter_) filter.setBandPass(kLevelFrequency, sampleRate_, kLevelQ);
    std::fill(std::begin(channelGain_), std::end(channelGain_), 1.0f);
    warmup_ = 0;
}

void ACAutoGain::process(float* samples, int frames) {
    // An empty block has no level; it must not advance the fade-in either.
    if (frames <= 0) return;

    float power = 0.0f;
    for (int c = 0; c < kChannels; ++c) {
        float sum = 0.0f;
        for (int i = 0; i < frames; ++i) {
            const float y = levelFilter_[c].Process(samples[i * kChannels + c]);
            sum += y * y;
        }
        power = SampleMax(power, sum / static_cast<float>(frames));
    }

    // 0 dB here is a band-limited RMS of about -23 dB of full scale.
    const float level = std::log(power + 1e-10f) * kInverseLn10 * 10.0f + 23.0f;
    float correction = level * inverseRatio_ - level;
    if (warmup_ < kWarmupBlocks) ++warmup_;
    correction *= static_cast<float>(warmup_) / kWarmupBlocks;
    const float shaped = correction - 50.0f * (correction / 100.0f) * (correction / 100.0f);
    const float target = std::pow(10.0f, shaped / 20.0f);
    // At least 25 ms to reach the target, however short the block.
    const float steps = SampleMax(static_cast<float>(sampleRate_) / 40.0f, static_cast<float>(frames));

    for (int c = 0; c < kChannels; ++c) {
        float& g = channelGain_[c];
        float delta = (gain_ * target - g) / steps;
        if (delta > 0.0f) delta *= kRiseShare;
        for (int i = 0; i < frames; ++i) {
            samples[i * kChannels + c] *= g;
            g = std::max(std::min(g + delta, maxGain_), -maxGain_);
        }
    }
}

}  // namespace PlimoPlayer
