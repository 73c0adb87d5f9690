#pragma once

#include "engine/effects/dsp/DBCVAutoGain.h"
#include "engine/effects/dsp/DBCVBandPassFilter.h"
#include "engine/effects/dsp/DBCVCSpecialBiquad.h"
#include "engine/effects/dsp/DBCVPeakingFilter.h"
#include "engine/effects/dsp/DBCVQueue.h"
#include "engine/effects/dsp/LookAheadLimiter.h"

#include <array>
#include <cstdint>

namespace PlimoPlayer {

/// The fixed-point bass engine for interleaved stereo at 44100 Hz or more.
/// Its dynamic bass adds a resonant low-frequency component (about 54, 64
/// or 74 Hz by bass type) to each channel; above 48000 Hz a mono low-pass of
/// both channels is added to both instead. Its equaliser is five peaking
/// bands per channel, and a look-ahead limiter per channel always closes
/// the path. Work runs in Q24 on blocks of 1024 frames gathered in an input
/// queue; processed blocks wait in an output queue until a whole request
/// can be answered, so the signal is delayed by the frames held there plus
/// the limiters' 255.
/// Reached through the operations table `_DSPModule` (DBCVModule.h).
/// Thread contract: none; its owner serialises the calls.
class DBCVEngine {
public:
    static constexpr int kBlockFrames = 1024;
    static constexpr int kChannels = 2;

    /// Bass type 1, 44100 Hz, mode 0, level 0, both switches off.
    DBCVEngine();

    /// False when a queue could not get its first storage.
    bool valid() const { return input_.capacity() > 0 && output_.capacity() > 0; }

    /// Stereo at 44100 Hz or more only; otherwise false and nothing
    /// changes. Clears every filter, both queues, the automatic gain and the
    /// limiters.
    bool setFormat(int rate, int channels);
    void setBass(bool on) { bass_ = on; }
    /// 1 is the automatic-gain mode; any other value is the plain mode.
    void setMode(int mode) { mode_ = mode; }
    /// The share of the dry signal given up in the plain mode; in the
    /// automatic-gain mode it lowers the gain's target instead.
    void setLevel(float level);
    /// 0, 1 or any other value for the highest of the three resonances.
    void setBassType(int type);
    void setEqualiser(bool on) { equaliser_ = on; }

    /// Queues `frames` frames and writes back as many processed ones; 0,
    /// leaving the samples as they were, while fewer are ready.
    int process(int16_t* samples, int frames) { return run(samples, frames); }
    int process(float* samples, int frames) { return run(samples, frames); }

private:
    template <typename Sample>
    int run(Sample* samples, int frames);
    void processBlock();
    void addBass();
    void chooseBassFilters();

    bool bass_ = false;
    bool equaliser_ = false;
    int sampleRate_ = 44100;
    int mode_ = 0;
    int32_t level_ = 0;
    int bassType_ = 1;
    DBCVQueue input_;
    DBCVQueue output_;
    DBCVAutoGain autoGain_;
    DBCVBandPassFilter bandPass_[kChannels];
    DBCVCSpecialBiquad lowFrequency_;
    std::array<std::array<DBCVPeakingFilter, 5>, kChannels> equaliserBands_;
    DBCVLimiter limiter_[kChannels];
    std::array<int32_t, kBlockFrames * kChannels> block_{};
};

template <typename Sample>
int DBCVEngine::run(Sample* samples, int frames) {
    if (samples == nullptr || frames <= 0) return 0;
    // When the queue cannot grow the frames are lost; the blocks simply
    // come later.
    input_.append(samples, frames);
    while (input_.count() >= kBlockFrames) {
        input_.take(block_.data(), kBlockFrames);
        processBlock();
        output_.append(block_.data(), kBlockFrames);
    }
    return output_.take(samples, frames) ? frames : 0;
}

}  // namespace PlimoPlayer
