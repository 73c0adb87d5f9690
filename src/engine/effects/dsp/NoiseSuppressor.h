#pragma once

#include "engine/effects/dsp/FixedFft.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace PlimoPlayer {

/// A fixed-point spectral noise suppressor: half-overlapping frames of N
/// samples (by rate: 256, 512 or 1024), a 15-step CORDIC to polar form,
/// minimum-statistics noise tracking and a log-spectral-amplitude gain,
/// then a Hann-windowed overlap-add. Stereo is analysed on its left
/// channel and each result sample goes to both channels.
/// Thread contract: none; its owner serialises the calls.
class NoiseSuppressor {
public:
    static constexpr std::array<int32_t, 15> kAtan = {11520, 6801, 3593, 1824, 916, 458, 229, 115,
                                                      57,    29,   14,   7,    4,   2,   1};
    static constexpr int kGainEntries = 500;

    NoiseSuppressor() = default;
    NoiseSuppressor(const NoiseSuppressor&) = delete;
    NoiseSuppressor& operator=(const NoiseSuppressor&) = delete;

    /// 0, or -1 when the format is refused (rate 0, channels 0 or more than
    /// 2) or memory cannot be had; it then stays disabled and copies.
    int init(int rate, int channels);
    bool enabled() const { return enabled_; }

    int frameLength() const { return frameLength_; }
    int hop() const { return frameLength_ / 2; }
    int lowBins() const { return lowBins_; }
    int pendingInput() const { return static_cast<int>(pending_.size()); }
    uint32_t frameCount() const { return frameCount_; }
    const std::vector<int16_t>& window() const { return window_; }
    static const std::array<uint16_t, kGainEntries>& gainTable();

    /// Samples the next `process` of `n` input samples writes.
    int outputSamples(int n) const;
    /// Suppresses `n` interleaved samples into `dst`, which holds at least
    /// `outputSamples(n)`; sets `*written`. Returns 1, or -1 (nothing
    /// written) for a negative count or an odd stereo count. Disabled, it
    /// copies the input and returns 1.
    int process(const int16_t* in, int n, int16_t* dst, int* written);
    /// Drops the pending input and output; the noise estimates are kept.
    void clearPending();

private:
    struct Bin {
        uint32_t magnitude = 0;
        int32_t angle = 0;
        int16_t code = 0;
        uint32_t smoothed = 0;
        uint32_t minimum = 0;
        uint32_t candidate = 0;
        uint32_t noise = 0;
        uint16_t presence = 0;
        uint16_t previousRatio = 0;
    };

    void processSpectrum(FixedComplex* x);
    void toPolar(const FixedComplex& value, Bin& bin) const;
    void trackNoise(Bin& bin, bool first) const;
    void applyGain(Bin& bin) const;
    FixedComplex toCartesian(const Bin& bin) const;

    bool enabled_ = false;
    int channels_ = 0;
    int frameLength_ = 0;
    int lowBins_ = 0;
    uint32_t frameCount_ = 0;
    std::vector<int16_t> window_;
    std::unique_ptr<FixedFft> fft_;
    std::vector<FixedComplex> frameA_;
    std::vector<FixedComplex> frameB_;
    std::vector<Bin> bins_;
    std::vector<int16_t> pending_;
    std::vector<int16_t> output_;
    std::vector<int16_t> pendingOutput_;
};

}  // namespace PlimoPlayer
