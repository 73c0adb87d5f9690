#pragma once

#include "engine/effects/dsp/SoundTouchStretcher.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace PlimoPlayer {

/// Adds two pitch-shifted copies of the voice (the left channel, or the
/// mono signal) to the sound: three semitones up 15 ms later and four
/// semitones down 30 ms later, each at a quarter of the level. The output
/// is always interleaved stereo.
/// Thread contract: none; its owner serialises the calls.
class Acappella {
public:
    /// Null when the shifters refuse the format or memory cannot be had.
    /// `blockSamples` is the largest piece `process` takes, in samples.
    static std::unique_ptr<Acappella> create(int rate, int channels, int blockSamples);

    Acappella(const Acappella&) = delete;
    Acappella& operator=(const Acappella&) = delete;

    /// Takes up to `blockSamples` interleaved samples and appends the
    /// stereo samples it releases to `out`; returns how many it appended.
    int process(const int16_t* in, int samples, std::vector<int16_t>& out);
    /// Drops the shifters' contents and the mix, back to the starting ends.
    void clear();

    int blockFrames() const { return blockFrames_; }
    int mixEntries() const { return static_cast<int>(mix_.size()); }
    int dryEnd() const { return dryEnd_; }
    int voice1End() const { return voiceEnd_[0]; }
    int voice2End() const { return voiceEnd_[1]; }

private:
    Acappella(int rate, int channels, int blockSamples);
    bool build();
    void release(int entries, std::vector<int16_t>& out);

    int rate_;
    int channels_;
    int blockFrames_;
    std::vector<int32_t> mix_;
    std::vector<int16_t> monoIn_;
    std::vector<int16_t> voiceOut_;
    int dryEnd_ = 0;
    int voiceEnd_[2] = {0, 0};
    SoundTouchStretcher shifter_[2];
};

}  // namespace PlimoPlayer
