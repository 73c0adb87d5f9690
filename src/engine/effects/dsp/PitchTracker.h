#pragma once

#include "engine/effects/dsp/FirDecimator.h"
#include "engine/effects/dsp/Yin.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace PlimoPlayer {

/// The pitch of a voice once per 256 decimated samples: one channel is
/// decimated to about 11 kHz (by 4 from 32 kHz, by 2 from 15 kHz, not below)
/// and cut into frames of 256 samples followed by 256 zeros for `Yin`.
/// Thread contract: none; its owner serialises the calls.
class PitchTracker {
public:
    static constexpr int kFrameLength = 512;
    static constexpr int kHop = 256;

    static int decimationFor(int sampleRate);
    /// The most pitches one `analyse` of `count` samples can give.
    static int maxPitches(int count) { return count / kHop + 2; }

    /// `maximumInput` is the largest interleaved count one call usually
    /// passes; longer calls are analysed in pieces of that size.
    /// Throws std::invalid_argument for a rate, channel count (1 or 2) or
    /// maximum input that is not positive.
    PitchTracker(int sampleRate, int channels, int maximumInput);

    /// Appends `count` interleaved samples and writes a pitch in Hz (0 when
    /// unvoiced) for each completed frame to `pitches`, which holds at least
    /// `maxPitches(count)`; sets `*pitchCount`. Returns 0, or -1 (nothing
    /// taken) for a negative count or a missing buffer.
    int analyse(const int16_t* samples, int count, double* pitches, int* pitchCount);
    /// Clears the decimator's memory and the stereo alignment; the partial
    /// frame stays.
    void flush();

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int decimation() const { return decimation_; }
    const Yin& yin() const { return *yin_; }

private:
    int analysePiece(const int16_t* samples, int count, double* pitches);

    int sampleRate_;
    int channels_;
    std::vector<int16_t> pending_;
    std::vector<int16_t> frame_;
    std::unique_ptr<Yin> yin_;
    std::unique_ptr<FirDecimator> decimator_;
    int decimation_;
    int carry_ = 0;
    int maximumInput_;
    int fill_ = 0;
};

}  // namespace PlimoPlayer
