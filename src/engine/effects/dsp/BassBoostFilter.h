#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// A low shelf at 145 Hz whose gain is 0.35 dB per step of strength (0..20,
/// 0 = off), run in fixed point: coefficients in Q24, samples widened to
/// 24 bits. Mono uses one filter state; stereo and wider layouts filter
/// their first two channels independently and leave any others untouched.
/// Thread contract: none; its owner serialises the calls.
class BassBoostFilter {
public:
    static constexpr int kMaxStrength = 20;

    /// Stores the format; with a strength, a rate and channels all set it
    /// computes the coefficients and clears the filter state.
    void configure(int sampleRate, int channels);
    /// Clamps to 0..20 and reconfigures with the stored format.
    void setStrength(int strength);
    /// Filters 8-bit unsigned or 16-bit signed interleaved PCM in place;
    /// nothing while the strength, rate or channel count is 0.
    void process(int bitsPerSample, void* data, int bytes);

private:
    struct State {
        int32_t x1 = 0;
        int32_t x2 = 0;
        int32_t y1 = 0;
        int32_t y2 = 0;
    };

    int32_t filter(State& state, int32_t x) const;
    bool active() const { return strength_ != 0 && channels_ != 0 && sampleRate_ != 0; }

    int64_t a1_ = 0;
    int64_t a2_ = 0;
    int64_t b0_ = 0;
    int64_t b1_ = 0;
    int64_t b2_ = 0;
    State state_[2];
    int channels_ = 0;
    int sampleRate_ = 0;
    int strength_ = 0;
};

}  // namespace PlimoPlayer
