/*
 * Levels interleaved 16-bit audio by converting each block to Q24, running the levelling law over
 * it in place and converting it back. Switching on, or a real change of rate or channel count,
 * resets the law and reserves the block buffer; setting the same value again leaves the running
 * state alone.
 */
#include "engine/effects/dsp/LoudnessLeveller.h"

namespace PlimoPlayer {

bool LoudnessLeveller::setEnabled(bool enabled) {
    if (enabled == enabled_) return false;
    enabled_ = enabled;
    // Switching off keeps the old state; it is dropped here, so levelling starts afresh.
    if (enabled) reset();
    return true;
}

void LoudnessLeveller::setRate(int rate) {
    if (rate == rate_) return;
    rate_ = rate;
    law_.setSampleRate(rate);
    reset();
}

void LoudnessLeveller::setChannels(int channels) {
    if (channels == channels_) return;
    channels_ = channels;
    law_.setChannels(channels);
    reset();
}

void LoudnessLeveller::reset() {
    law_.reset();
    if (rate_ > 0 && channels_ > 0 && channels_ <= Q24Leveller<LevellerWeighting>::kMaxChannels) {
        // At 44100 Hz in stereo this reserves 4410 * 2 = 8820 values.
        block_.reserve(size_t(rate_ / 10) * size_t(channels_));
    }
}

void LoudnessLeveller::process(int16_t* samples, int frames) {
    if (!enabled_ || frames <= 0 || channels_ < 1 || channels_ > Q24Leveller<LevellerWeighting>::kMaxChannels) return;
    const size_t count = size_t(frames) * size_t(channels_);
    block_.resize(count);
    for (size_t i = 0; i < count; ++i) block_[i] = q24::fromPcm16(samples[i]);
    law_.process(block_.data(), frames);
    for (size_t i = 0; i < count; ++i) samples[i] = q24::toPcm16(block_[i]);
}

}  // namespace PlimoPlayer
