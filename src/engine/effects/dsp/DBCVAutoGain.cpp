#include "engine/effects/dsp/DBCVAutoGain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace PlimoPlayer {

namespace {

constexpr double kLevelFrequency = 2200.0;
constexpr double kLevelQ = 0.33;
constexpr int kWarmupBlocks = 100;
constexpr float kInverseLn10 = static_cast<float>(1.0 / std::numbers::ln10);
// A squared Q24 value to a squared unit value.
constexpr double kPowerScale = 1.0 / (double(q24::kOne) * q24::kOne);
constexpr float kDefaultRatio = 3.0f;

/// Adds without wrapping: a channel far beyond full scale reads as the
/// loudest there is rather than as quiet.
uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

DBCVAutoGain::DBCVAutoGain() {
    setRatio(kDefaultRatio);
    reset();
}

void DBCVAutoGain::setRatio(float ratio) { inverseRatio_ = 1.0f / (1.0f + ratio); }

void DBCVAutoGain::setTarget(float target) { target_ = q24::fromDouble(target); }

void DBCVAutoGain::setMaxGain(float maxGain) { maxGain_ = q24::fromDouble(maxGain); }

void DBCVAutoGain::setSampleRate(int rate) {
    if (rate == sampleRate_) return;
    sampleRate_ = rate;
    reset();
}

void DBCVAutoGain::setChannels(int channels) {
    if (channels == channels_) return;
    channels_ = channels;
    reset();
}

void DBCVAutoGain::reset() {
    for (DBCVLimiter& limiter : limiter_) limiter.Reset();
    for (DBCVCSpecialBiquad& filter : levelFilter_) filter.setBandPass(kLevelFrequency, sampleRate_, kLevelQ);
    std::fill(std::begin(channelGain_), std::end(channelGain_), q24::kOne);
    warmup_ = 0;
}

void DBCVAutoGain::process(int32_t* samples, int frames) {
    // An empty block has no level; it must not advance the fade-in either.
    if (frames <= 0 || channels_ < 1 || channels_ > kMaxChannels) return;

    uint64_t power = 0;
    for (int c = 0; c < channels_; ++c) {
        uint64_t sum = 0;
        for (int i = 0; i < frames; ++i) {
            const int64_t y = levelFilter_[c].ProcessSample(samples[i * channels_ + c]);
            sum = saturatingAdd(sum, static_cast<uint64_t>(y * y));
        }
        power = std::max(power, sum / static_cast<uint64_t>(frames));
    }

    // 0 dB here is a band-limited RMS of about -23 dB of full scale.
    const float unitPower = static_cast<float>(static_cast<double>(power) * kPowerScale);
    const float level = std::log(unitPower + 1e-10f) * kInverseLn10 * 10.0f + 23.0f;
    float correction = level * inverseRatio_ - level;
    if (warmup_ < kWarmupBlocks) ++warmup_;
    correction *= static_cast<float>(warmup_) / kWarmupBlocks;
    const float shaped = correction - 50.0f * (correction / 100.0f) * (correction / 100.0f);
    const auto gain = static_cast<int64_t>(q24::kOne * std::pow(10.0, shaped / 20.0));
    // At least 25 ms to reach the target, however short the block.
    const int64_t steps = std::max(sampleRate_ / 40, frames);
    const int64_t aim = (gain * target_ + q24::kHalf) >> q24::kBits;

    for (int c = 0; c < channels_; ++c) {
        int32_t& g = channelGain_[c];
        int64_t delta = (aim - g) / steps;
        if (delta > 0) delta >>= 4;
        for (int i = 0; i < frames; ++i) {
            int32_t& sample = samples[i * channels_ + c];
            sample = limiter_[c].Process(q24::multiply(sample, g));
            g = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(g + delta, maxGain_), -maxGain_));
        }
    }
}

}  // namespace PlimoPlayer
