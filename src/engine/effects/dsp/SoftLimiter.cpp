/*
 * Holds back loud samples by following the envelope of each channel and scaling by a gain taken
 * from that envelope. design() must run before apply(), since it derives the Q15 release factors,
 * the threshold and the curve constants that apply() reads.
 */
#include "engine/effects/dsp/SoftLimiter.h"

#include <cmath>
#include <cstdlib>

namespace PlimoPlayer {

void SoftLimiter::design(int rate, float milliseconds, float thresholdDb) {
    // Release time in samples: 44100 Hz and 100 ms give 4410, and so keep and take factors of
    // 32760 and 7.
    const double samples = static_cast<int>(static_cast<float>(rate) * milliseconds) * 0.001;
    const double keep = samples < 1.0 ? 0.0 : std::exp(-1.0 / samples);
    releaseKeep_ = static_cast<uint32_t>(keep * 32768.0);
    releaseTake_ = static_cast<uint32_t>((1.0 - keep) * 32768.0);
    threshold_ = static_cast<int32_t>(std::pow(10.0, thresholdDb / 20.0) * 32768.0);
    envelope_[0] = envelope_[1] = 0;
    constexpr float kNeperPerDb = 0.115129254758358f;
    curve_ = (kNeperPerDb * thresholdDb) * (kNeperPerDb * thresholdDb);
    offset_ = kNeperPerDb * (-2.0f * thresholdDb);
}

int32_t SoftLimiter::apply(int32_t sample, int channel) {
    const auto magnitude = static_cast<uint32_t>(std::abs(sample));
    uint32_t& envelope = envelope_[channel];
    if (magnitude > envelope) {
        envelope = magnitude;
    } else {
        // Widened: a boosted sample times the Q15 factor can pass 32 bits.
        envelope =
            static_cast<uint32_t>((uint64_t{magnitude} * releaseTake_ + uint64_t{releaseKeep_} * envelope) >> 15);
    }
    if (envelope < static_cast<uint32_t>(threshold_)) return sample;
    const float level = std::log(static_cast<float>(envelope) / 32768.0f);
    // The exponent is output level minus input level, in nepers. At the threshold the fraction
    // equals -level, so the gain is 1 and the curve joins the untouched range without a step.
    const float gain = std::exp(-(curve_ / (level + offset_) + level));
    return static_cast<int32_t>(static_cast<float>(sample) * gain);
}

}  // namespace PlimoPlayer
