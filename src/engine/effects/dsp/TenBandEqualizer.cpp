/*
 * Equalises PCM by summing weighted band-pass outputs with a share of the dry signal and limiting
 * the result. The constructor designs the coefficients of all band sets, so a change of rate only
 * has to pick another index. init_equalizer() must run before eq_process(), because the preamps
 * start at 0 and the limiter is not yet designed. After gains change, eq_update_enabled() decides
 * whether eq_process() does any work. Filter history, dither and limiter envelopes carry over from
 * one block to the next.
 */
#include "engine/effects/dsp/TenBandEqualizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace PlimoPlayer {

namespace {

constexpr int kStartRate = 44100;
constexpr float kLimiterMs = 100.0f;
constexpr float kLimiterDb = -5.0f;

// These vectors are filled during this file's static initialisation, and bandSets() copies them on
// its first call. An earlier call, from another file's static initialiser, could find them empty.
const std::vector<double> kSet0 = {31, 62, 125, 250, 500, 1000, 2000, 3000, 4000, 5500};
const std::vector<double> kSet1 = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 11000};
const std::vector<double> kSet2 = {60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
const std::vector<double> kSet4 = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
const std::vector<double> kSet6 = {25, 40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};
const std::vector<double> kSet8 = {20,   31.5, 40,   50,   80,   100,  125,  160,  250,   315,   400,   500,  800,
                                   1000, 1250, 1600, 2500, 3150, 4000, 5000, 8000, 10000, 12500, 16000, 20000};
const std::vector<double> kSet10 = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                    250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                    3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
const std::vector<double> kSet12 = {60, 310, 1000, 6000, 12000};

}  // namespace

const std::array<TenBandEqualizer::BandSet, TenBandEqualizer::kSetCount>& TenBandEqualizer::bandSets() {
    static const std::array<BandSet, kSetCount> sets = {{
        {kSet0, 1.0, 11025},
        {kSet1, 1.0, 22050},
        {kSet2, 1.0, 44100},
        {kSet2, 1.0, 48000},
        {kSet4, 1.0, 44100},
        {kSet4, 1.0, 48000},
        {kSet6, 2.0 / 3.0, 44100},
        {kSet6, 2.0 / 3.0, 48000},
        {kSet8, 1.0 / 3.0, 44100},
        {kSet8, 1.0 / 3.0, 48000},
        {kSet10, 1.0 / 3.0, 44100},
        {kSet10, 1.0 / 3.0, 48000},
        {kSet12, 1.0, 41000},
    }};
    return sets;
}

TenBandEqualizer::TenBandEqualizer() {
    const auto& sets = bandSets();
    for (int s = 0; s < kSetCount; ++s) {
        for (const double centre : sets[s].centres) {
            const auto design = designBandPass(centre, sets[s].octaves, sets[s].designRate);
            coefficients_[s].push_back(
                {static_cast<float>(design.beta), static_cast<float>(design.alpha), static_cast<float>(design.gamma)});
        }
    }
}

TenBandEqualizer& TenBandEqualizer::shared() {
    static TenBandEqualizer core;
    return core;
}

Mutex& TenBandEqualizer::coreLock() {
    static Mutex lock;
    return lock;
}

bool TenBandEqualizer::init_equalizer(int bands) {
    if (bands <= 0 || bands >= kMaxBands) return false;
    // Band -0 is band 0, so its gain is set from 20 dB and straight back to
    // 0; the other steps set the preamp to 20 dB.
    for (int i = 0; i < kMaxBands; ++i) {
        for (int ch = 0; ch < kChannels; ++ch) {
            // For i from 1 to 10 this sets the channel's preamp, which ends at 4.0.
            eq_set_gain(-i, ch, 20.0f);
            eq_set_gain(i, ch, 0.0f);
        }
    }
    bandCount_ = bands;
    rate_ = kStartRate;
    chooseSet(rate_);
    clearHistory();
    limiter_.design(rate_, kLimiterMs, kLimiterDb);
    return true;
}

void TenBandEqualizer::eq_set_gain(int band, int channel, float db) {
    if (band >= kMaxBands || band <= -kMaxBands || channel < 0 || channel >= kChannels) return;
    if (band >= 0) {
        // 0 dB leaves a residue of about 4e-11 rather than exactly 0; 12 dB gives about 0.41 and
        // negative levels give a negative weight, which subtracts the band from the dry share.
        gain_[band][channel] =
            static_cast<float>(0.25220207857061455 * std::exp(0.08017836180235399 * db) - 0.2522020785283656);
        level_[band][channel] = db;
    } else {
        // Any band from -1 to -10 reaches the same preamp. The factor doubles every 10 dB: 0 gives
        // 1.0, 10 gives 2.0 and 20 gives 4.0.
        preamp_[channel] =
            static_cast<float>(0.9999994649721758 * std::exp(0.06931473865667184 * db) + 3.7119444716771826e-7);
    }
}

void TenBandEqualizer::eq_update_enabled() {
    enabled_ = false;
    for (const auto& band : level_) {
        // Tests the stored levels, not the gains, because a gain at 0 dB is not exactly zero.
        for (const float level : band) enabled_ = enabled_ || level != 0.0f;
    }
}

int TenBandEqualizer::eq_process(short* pcm, int bytes, int rate, int channels) {
    if (!enabled_) return 0;
    if (pcm == nullptr || bytes <= 0 || rate <= 0 || channels <= 0) return 0;
    // The history was made with another set's coefficients or at another rate, so it is cleared;
    // design() also empties the limiter's envelopes.
    if (rate != rate_) {
        rate_ = rate;
        chooseSet(rate);
        limiter_.design(rate, kLimiterMs, kLimiterDb);
        clearHistory();
    }
    const std::vector<BandPassCoefficients<float>>& bands = coefficients_[setIndex_];
    const int filtered = std::min(channels, kChannels);
    // A trailing partial frame is left alone: 10 bytes of stereo are 2 frames, and the last sample
    // stays as it was, though the return value is still 10.
    const int frames = bytes / static_cast<int>(sizeof(short)) / channels;
    for (int f = 0; f < frames; ++f) {
        short* frame = pcm + static_cast<std::ptrdiff_t>(f) * channels;
        const double dither = dither_[ditherPos_];
        for (int ch = 0; ch < filtered; ++ch) {
            const double p = frame[ch] * preamp_[ch] + dither;
            double out = 0.0;
            for (int b = 0; b < setBands_; ++b) {
                History& h = history_[b][ch];
                const BandPassCoefficients<float>& c = bands[b];
                h.x[i_] = p;
                // i_, j_ and k_ index the current, previous and second-last sample, so this is
                // y[n] = alpha * (x[n] - x[n-2]) + gamma * y[n-1] - beta * y[n-2].
                h.y[i_] = c.alpha * (h.x[i_] - h.x[k_]) + c.gamma * h.y[j_] - c.beta * h.y[k_];
                out += h.y[i_] * gain_[b][ch];
            }
            out += 0.25 * p;
            // Takes the dither back out of the dry share, so it reaches the output only through
            // the bands. With the preamp at 4.0, the dry share is the input at its original level.
            out -= 0.25 * dither;
            const int32_t limited = limiter_.apply(static_cast<int32_t>(out), ch);
            frame[ch] = static_cast<short>(std::clamp(limited, int32_t{-32768}, int32_t{32767}));
        }
        // The channels share these indices, so they move once per frame, after both channels are
        // done. From 2, 1, 0 they go to 0, 2, 1, and the oldest slot is the next to be
        // overwritten.
        i_ = (i_ + 1) % 3;
        j_ = (j_ + 1) % 3;
        k_ = (k_ + 1) % 3;
        ditherPos_ = (ditherPos_ + 1) % kDitherLength;
    }
    return bytes;
}

void TenBandEqualizer::eq_release() { clearHistory(); }

void TenBandEqualizer::chooseSet(int rate) {
    // Five bands keep their one set at every rate. The 11025 and 22050 branches force the count to
    // 10, and it stays 10 when the rate changes again.
    if (bandCount_ == 5) {
        setIndex_ = 12;
    } else if (rate == 11025) {
        setIndex_ = 0;
        bandCount_ = 10;
    } else if (rate == 22050) {
        setIndex_ = 1;
        bandCount_ = 10;
    } else {
        // The 15-, 25- and 31-band sets (6 to 11) would be chosen here for
        // those band counts, which 1..10 never gives.
        setIndex_ = rate == 48000 ? 5 : 4;
    }
    // The loop in eq_process() runs over the size of the set, not bandCount_: 7 bands at 44100 Hz
    // still filter 10. The sets picked here hold 5 or 10 bands, which fits the arrays of
    // kMaxBands.
    setBands_ = static_cast<int>(coefficients_[setIndex_].size());
}

void TenBandEqualizer::clearHistory() {
    for (auto& band : history_) {
        for (History& h : band) h = History{};
    }
    // Gives values from -2 to 1. The three history indices need no reset, since all their slots
    // are now zero.
    for (int32_t& value : dither_) value = static_cast<int32_t>(random_() % 4) - 2;
    ditherPos_ = 0;
}

}  // namespace PlimoPlayer
