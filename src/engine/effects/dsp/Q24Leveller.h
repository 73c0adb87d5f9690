#pragma once

#include "engine/effects/dsp/LookAheadLimiter.h"
#include "engine/effects/dsp/Q24.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numbers>

namespace PlimoPlayer {

/// The loudness leveller law in Q24, shared by the bass engine's automatic
/// gain and the surround processor's leveller: each block's loudness in a
/// band around 2.2 kHz sets a target gain that each channel's gain moves
/// towards across the block, falling quickly and rising 16 times slower,
/// with the correction faded in over the first 100 blocks after a reset.
/// Each channel then passes its own look-ahead limiter, which delays it by
/// 255 frames. One or two channels of interleaved Q24 samples; wider layouts
/// pass untouched.
///
/// `Weighting` names the band filter (`Weighting::Filter`) and how to design
/// (`design(filter, rate)`) and run (`run(filter, x)`) it; the two users
/// differ only in how their filter rounds.
/// Thread contract: none; its owner serialises the calls.
template <typename Weighting>
class Q24Leveller {
public:
    static constexpr int kMaxChannels = 2;

    Q24Leveller() { reset(); }

    /// inverse ratio = 1 / (1 + ratio); takes effect from the next block.
    void setRatio(float ratio) { inverseRatio_ = 1.0f / (1.0f + ratio); }
    /// The factor applied to the computed target gain.
    void setPostGain(float gain) { postGain_ = q24::fromDouble(gain); }
    /// The ceiling of the channel gains.
    void setMaxGain(float maxGain) { maxGain_ = q24::fromDouble(maxGain); }
    /// Each resets when the value differs from the current one.
    void setSampleRate(int rate) {
        if (rate == sampleRate_) return;
        sampleRate_ = rate;
        reset();
    }
    void setChannels(int channels) {
        if (channels == channels_) return;
        channels_ = channels;
        reset();
    }

    float inverseRatio() const { return inverseRatio_; }
    int32_t maxGain() const { return maxGain_; }

    /// Resets the limiters, redesigns the level filters, sets the gains to
    /// 1.0 and restarts the fade-in.
    void reset() {
        for (Q24Limiter& limiter : limiter_) limiter.Reset();
        for (typename Weighting::Filter& filter : weighting_) Weighting::design(filter, sampleRate_);
        std::fill(std::begin(channelGain_), std::end(channelGain_), q24::kOne);
        warmup_ = 0;
    }

    /// Scales and limits `frames` interleaved frames in place.
    void process(int32_t* samples, int frames) {
        // An empty block has no level; it must not advance the fade-in either.
        if (frames <= 0 || channels_ < 1 || channels_ > kMaxChannels) return;

        uint64_t power = 0;
        for (int c = 0; c < channels_; ++c) {
            uint64_t sum = 0;
            for (int i = 0; i < frames; ++i) {
                const int64_t y = Weighting::run(weighting_[c], samples[i * channels_ + c]);
                sum = saturatingAdd(sum, static_cast<uint64_t>(y * y));
            }
            power = std::max(power, sum / static_cast<uint64_t>(frames));
        }

        // 0 dB here is a band-limited RMS of about -23 dB of full scale.
        const float unitPower = static_cast<float>(static_cast<double>(power) * kPowerScale);
        const float level = std::log(unitPower + 1e-10f) * kInverseLn10 * 10.0f + 23.0f;
        if (warmup_ < kWarmupBlocks) ++warmup_;
        const float correction = static_cast<float>(warmup_) / kWarmupBlocks * (level * inverseRatio_ - level);
        const float shaped = correction - 50.0f * (correction / 100.0f) * (correction / 100.0f);
        const auto gain = static_cast<int64_t>(q24::kOne * std::pow(10.0, shaped / 20.0));
        // At least 25 ms to reach the target, however short the block.
        const int64_t steps = std::max(sampleRate_ / 40, frames);
        const int64_t aim = (gain * postGain_ + q24::kHalf) >> q24::kBits;

        for (int c = 0; c < channels_; ++c) {
            int32_t& g = channelGain_[c];
            int64_t delta = (aim - g) / steps;
            if (delta > 0) delta >>= 4;
            for (int i = 0; i < frames; ++i) {
                int32_t& sample = samples[i * channels_ + c];
                sample = limiter_[c].Process(q24::multiply(sample, g));
                // Not std::clamp: a negative largest gain inverts the bounds.
                g = static_cast<int32_t>(std::max(std::min<int64_t>(g + delta, maxGain_), -int64_t{maxGain_}));
            }
        }
    }

private:
    static constexpr int kWarmupBlocks = 100;
    static constexpr float kInverseLn10 = static_cast<float>(1.0 / std::numbers::ln10);
    // A squared Q24 value to a squared unit value.
    static constexpr double kPowerScale = 1.0 / (double(q24::kOne) * q24::kOne);

    /// Adds without wrapping: a channel far beyond full scale reads as the
    /// loudest there is rather than as quiet.
    static uint64_t saturatingAdd(uint64_t a, uint64_t b) {
        return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
    }

    float inverseRatio_ = 0.5f;
    int warmup_ = 0;
    int32_t postGain_ = q24::kOne;
    int32_t maxGain_ = q24::kOne;
    int32_t channelGain_[kMaxChannels] = {q24::kOne, q24::kOne};
    typename Weighting::Filter weighting_[kMaxChannels];
    Q24Limiter limiter_[kMaxChannels];
    int sampleRate_ = 44100;
    int channels_ = 2;
};

}  // namespace PlimoPlayer
