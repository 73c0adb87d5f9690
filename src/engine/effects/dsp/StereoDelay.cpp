/*
 * Delays the right channel by keeping more frames queued for it than for the left. reset() sets up
 * that lead as silence, and process() adds and removes equal numbers of frames on both sides, so
 * the lead holds from block to block.
 */
#include "engine/effects/dsp/StereoDelay.h"

#include <algorithm>

namespace PlimoPlayer {

bool StereoDelay::setEnabled(bool enabled) {
    if (enabled == enabled_) return false;
    enabled_ = enabled;
    if (enabled) reset();
    return true;
}

void StereoDelay::setDelayAmount(float amount) {
    // A negative amount is no delay.
    const float frames = std::clamp(static_cast<float>(kFramesPerUnit) * amount, 0.0f, float(kMaxDelayFrames));
    // An amount of 2 gives 2304 frames. Setting the same amount again still resets and so drops
    // the queued sound.
    delayFrames_ = static_cast<int>(frames);
    reset();
}

void StereoDelay::setRate(int rate) {
    if (rate == sampleRate_) return;
    sampleRate_ = rate;
    reset();
}

void StereoDelay::setChannels(int channels) {
    if (channels == channels_) return;
    channels_ = channels;
    reset();
}

void StereoDelay::reset() {
    left_.clear();
    right_.clear();
    const int chunk = std::max(sampleRate_ / 10, 0);
    left_.reserve(chunk);
    right_.reserve(delayFrames_ + chunk);
    right_.appendSilence(delayFrames_);
}

void StereoDelay::process(int16_t* samples, int frames) {
    if (!enabled_ || channels_ != 2 || frames <= 0) return;
    const int heldLeft = left_.count();
    const int heldRight = right_.count();
    // Both must have room before either grows, or the two would drift
    // apart; a queue that cannot grow leaves the block as it came.
    if (!left_.reserve(heldLeft + frames) || !right_.reserve(heldRight + frames)) return;
    left_.appendSilence(frames);
    right_.appendSilence(frames);
    // The new block goes behind the frames already held, over the silence just appended.
    int32_t* const left = left_.data() + heldLeft;
    int32_t* const right = right_.data() + heldRight;
    for (int i = 0; i < frames; ++i) {
        left[i] = q24::fromPcm16(samples[2 * i]);
        right[i] = q24::fromPcm16(samples[2 * i + 1]);
    }
    for (int i = 0; i < frames; ++i) {
        // Output comes from the front of each queue: with nothing held on the left, that is the
        // block just stored, while the right yields older frames or the initial silence.
        samples[2 * i] = q24::toPcm16(left_.data()[i]);
        samples[2 * i + 1] = q24::toPcm16(right_.data()[i]);
    }
    left_.drop(frames);
    right_.drop(frames);
}

}  // namespace PlimoPlayer
