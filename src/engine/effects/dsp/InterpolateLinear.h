#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// Resamples one channel by linear interpolation with a Q16 phase, block
/// after block as if the blocks were one signal: the phase, the position
/// left over and the last sample carry into the next block.
/// Thread contract: none; its owner serialises the calls.
class InterpolateLinear {
public:
    InterpolateLinear() { reset(); }

    void reset();
    /// Input samples consumed per output sample: above 1 raises the pitch
    /// and shortens the signal. Non-positive ratios are taken as 1.
    void setRate(double ratio);
    /// Writes the outputs that fall within `n` input samples, at most
    /// `room` of them (outputs beyond the room are dropped), and returns
    /// their number.
    int transpose(const int16_t* in, int n, int16_t* out, int room);

    int rate() const { return rate_; }

private:
    static constexpr int kOne = 65536;

    int fraction_ = 0;
    int rate_ = kOne;
    // Where the next output lies relative to the next block: its right
    // neighbour's index, so 0 means between `lastSample_` and the first
    // sample.
    int carry_ = 0;
    int16_t lastSample_ = 0;
};

}  // namespace PlimoPlayer
