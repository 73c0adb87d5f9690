#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// A two-channel peak limiter with a soft knee: below the threshold samples
/// pass unchanged; from the threshold up to full scale the envelope level is
/// mapped onto output levels from the threshold up to half the threshold in
/// dB. The envelope rises at once and falls with the release time.
/// Thread contract: none; its owner serialises the calls.
class SoftLimiter {
public:
    static constexpr int kChannels = 2;

    /// Sets the release time and threshold and clears both envelopes.
    void design(int rate, float milliseconds, float thresholdDb);
    int32_t apply(int32_t sample, int channel);

    int32_t threshold() const { return threshold_; }

private:
    uint32_t releaseKeep_ = 0;  // Q15
    uint32_t releaseTake_ = 0;  // Q15
    int32_t threshold_ = 0;
    uint32_t envelope_[kChannels] = {};
    float curve_ = 0.0f;
    float offset_ = 0.0f;
};

}  // namespace PlimoPlayer
