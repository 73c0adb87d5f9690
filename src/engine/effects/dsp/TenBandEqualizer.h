#pragma once

#include "engine/core/Mutex.h"
#include "engine/effects/dsp/BandPassDesign.h"
#include "engine/effects/dsp/SoftLimiter.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace PlimoPlayer {

/// The player's equaliser: a bank of parallel band-pass filters whose
/// weighted outputs are added to the dry signal, with a little dither and a
/// soft limiter, on 16-bit interleaved PCM in place.
///
/// The player keeps one process-wide instance (`shared()`). Thread
/// contract: none of its own. The owner of `coreLock()` serialises
/// `init_equalizer` and `eq_release`; gains and processing rely on the
/// calling effect's own lock, so two effects that drive the shared instance
/// at once share (and race on) its gains, history and limiter.
class TenBandEqualizer {
public:
    /// `EQ_MAX_BANDS`: bands are counted 1..10, band arrays hold 11.
    static constexpr int kMaxBands = 11;
    static constexpr int kChannels = 2;
    static constexpr int kDitherLength = 256;
    static constexpr int kSetCount = 13;

    struct BandSet {
        std::vector<double> centres;
        double octaves;
        double designRate;
    };
    /// The band sets, in the order of their numbers.
    static const std::array<BandSet, kSetCount>& bandSets();

    TenBandEqualizer();

    static TenBandEqualizer& shared();
    /// Guards the start and release of `shared()` and its users' count.
    static Mutex& coreLock();

    /// Starts afresh with `bands` bands (1..10; false and no change
    /// otherwise): band gains 0, preamp 4.0, rate 44100, history cleared,
    /// limiter at -5 dB. The enabled flag keeps its value.
    bool init_equalizer(int bands);
    /// band >= 0 sets that band's gain from a level in dB; band < 0 sets the
    /// channel's preamp (20 dB gives 4.0).
    void eq_set_gain(int band, int channel, float db);
    /// Enabled while any band level of either channel is non-zero.
    void eq_update_enabled();
    /// Filters whole frames in place; returns `bytes`, or 0 (block untouched)
    /// while disabled. Channels past the second are left as they are.
    int eq_process(short* pcm, int bytes, int rate, int channels);
    /// Clears the history and refills the dither.
    void eq_release();

    bool enabled() const { return enabled_; }
    int setIndex() const { return setIndex_; }
    int bandCount() const { return bandCount_; }
    float bandGain(int band, int channel) const { return gain_[band][channel]; }
    float preamp(int channel) const { return preamp_[channel]; }
    const SoftLimiter& limiter() const { return limiter_; }
    const std::array<int32_t, kDitherLength>& dither() const { return dither_; }

private:
    struct History {
        double x[3];
        double y[3];
    };

    void chooseSet(int rate);
    void clearHistory();

    std::array<std::vector<BandPassCoefficients<float>>, kSetCount> coefficients_;
    int setIndex_ = 4;
    int setBands_ = 0;
    int bandCount_ = 10;
    float preamp_[kChannels] = {};
    int rate_ = 44100;
    float gain_[kMaxBands][kChannels] = {};
    float level_[kMaxBands][kChannels] = {};
    History history_[kMaxBands][kChannels] = {};
    int i_ = 2;
    int j_ = 1;
    int k_ = 0;
    std::array<int32_t, kDitherLength> dither_ = {};
    int ditherPos_ = 0;
    // Private rather than the C library's shared, unsynchronised generator.
    std::minstd_rand random_;
    bool enabled_ = true;
    SoftLimiter limiter_;
};

}  // namespace PlimoPlayer
