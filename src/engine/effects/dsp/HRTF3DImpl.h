#pragma once

#include "engine/effects/dsp/HrirSet.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace PlimoPlayer {

/// Chooses the head responses for a direction from the built-in set and
/// holds every response's spectrum for the renderer's block size. The set
/// covers the right half of the circle; a source on the left uses the
/// mirrored direction with the ears exchanged.
/// Thread contract: none; its owner serialises the calls.
class HRTF3DImpl {
public:
    /// The rate is not used: the set is for 44100 Hz only.
    HRTF3DImpl(int sampleRate, int blockSize);

    /// Chooses the nearest direction by azimuth alone (the elevation plays
    /// no part); true when the choice changed. The same direction on the
    /// other side counts as no change.
    bool Select(float elevation, float azimuth);
    /// Spectra of 2 x blockSize + 2 floats.
    const std::vector<float>& LeftSpectrum() const;
    const std::vector<float>& RightSpectrum() const;

    int current() const { return current_; }
    bool mirrored() const { return mirrored_; }
    float currentAzimuth() const { return currentAzimuth_; }
    /// The responses of one direction, divided by 32767.
    const std::pair<std::vector<float>, std::vector<float>>& responses(int index) const {
        return responses_[static_cast<std::size_t>(index)];
    }

private:
    using EarPair = std::pair<std::vector<float>, std::vector<float>>;

    int current_ = -1;
    bool mirrored_ = false;
    float currentElevation_ = -1.0f;
    float currentAzimuth_ = -1.0f;
    std::array<EarPair, kHrirDirections> responses_;
    std::array<EarPair, kHrirDirections> spectra_;
};

}  // namespace PlimoPlayer
