#pragma once

#include "engine/effects/dsp/FixedFft.h"

#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// An integer YIN pitch detector over frames of `frameSize` samples whose
/// second half is zero: energy gate, difference function through an FFT
/// autocorrelation, cumulative-mean normalisation in Q15, first dip under
/// the threshold and a parabolic refinement.
/// Thread contract: none; its owner serialises the calls.
class Yin {
public:
    static constexpr double kEnergyGate = 5.0;

    /// Throws std::invalid_argument unless `frameSize` is a power of two of
    /// at least 4.
    Yin(int frameSize, int sampleRate, double threshold);
    virtual ~Yin() = default;
    Yin(const Yin&) = delete;
    Yin& operator=(const Yin&) = delete;

    /// The pitch in Hz of `frameSize` samples, 0 when unvoiced or undecided.
    double process(const int16_t* frame);

    int frameSize() const { return frameSize_; }
    int halfSize() const { return halfSize_; }
    int sampleRate() const { return sampleRate_; }
    int threshold() const { return threshold_; }
    int tau() const { return tau_; }
    double pitch() const { return pitch_; }
    bool voiced() const { return voiced_; }
    /// The normalised difference (Q15) of the last voiced frame.
    const std::vector<int32_t>& difference() const { return difference_; }

private:
    int32_t frameEnergy(const int16_t* x) const;
    void correlate(const int16_t* x);
    void normalise();
    void choose();

    std::vector<int32_t> difference_;
    FixedFft fft_;
    std::vector<FixedComplex> spectrumA_;
    std::vector<FixedComplex> spectrumB_;
    std::vector<int32_t> energy_;
    std::vector<int16_t> scaled_;
    int frameSize_;
    int sampleRate_;
    int threshold_;
    int halfSize_;
    int tau_ = 0;
    double pitch_ = 0.0;
    bool voiced_ = false;
};

}  // namespace PlimoPlayer
