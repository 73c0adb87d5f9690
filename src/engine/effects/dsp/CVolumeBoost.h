#pragma once

#include "engine/effects/ReusedBuffer.h"

#include <cstdint>

namespace PlimoPlayer {

/// Raises quiet passages towards a target loudness without clipping. The
/// signal is measured in 25 ms segments; a segment's gain rises by a
/// twentieth of the gap to the gain it wants, falls at once, and a backward
/// pass over each block lowers the gains ahead of a loud segment.
/// Thread contract: none; its owner serialises the calls.
class CVolumeBoost {
public:
    /// Takes the format and starts the gain afresh; the target is kept.
    void init(int rate, int channels);
    /// Target level in dB; 0 or below turns the boost off.
    void setEnergy(float energy);
    /// Scales interleaved 16-bit samples in place.
    void process(int16_t* pcm, int bytes);

    /// The target RMS in sample units (0 when off).
    float target() const { return target_; }

private:
    static constexpr float kNoGain = -1.0f;

    float energy_ = 0.0f;
    float target_ = 0.0f;
    /// Interleaved samples per measuring segment.
    int segment_ = 0;
    float lastGain_ = kNoGain;
    /// Per-segment gains and floors, kept between blocks so that steady
    /// playback does not allocate.
    ReusedBuffer scratch_;
};

}  // namespace PlimoPlayer
