#pragma once

#include "engine/effects/dsp/FFTFilter.h"
#include "engine/effects/dsp/HRTF3DImpl.h"

#include <span>
#include <vector>

namespace PlimoPlayer {

/// One virtual loudspeaker: renders a mono block into what each ear hears
/// from its direction and distance. A change of direction cross-fades from
/// the old responses to the new ones over one block.
/// Thread contract: none; its owner serialises the calls.
class Audio3DSource {
public:
    Audio3DSource(int sampleRate, int blockSize);

    /// A distance below the set's reference distance is held there; the
    /// gain falls inversely beyond it.
    void SetPosition(float elevation, float azimuth, float distance);
    /// One block of blockSize samples in, one for each ear out.
    void Process(std::span<const float> input, std::span<float> leftEar, std::span<float> rightEar);

    float distance() const { return distance_; }
    float gain() const { return gain_; }

private:
    int blockSize_;
    float elevation_ = 0.0f;
    float azimuth_ = 0.0f;
    float distance_ = 0.0f;
    float gain_ = 1.0f;
    std::vector<float> window_;
    std::vector<float> previousInput_;
    HRTF3DImpl hrtf_;
    FFTFilter filterLeft_;
    FFTFilter filterRight_;
    std::vector<float> oldLeft_;
    std::vector<float> oldRight_;
    std::vector<float> newLeft_;
    std::vector<float> newRight_;
};

}  // namespace PlimoPlayer
