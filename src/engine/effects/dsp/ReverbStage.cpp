/*
 * Runs interleaved float audio of any call size through a reverberator that works on fixed blocks.
 * `process` queues the input, `runBlock` replaces each full block with its processed form, and the
 * output queue hands frames back once it holds enough. Setters that change the rate, mode or
 * speakers go through `reconfigure`, while property changes need only `recompute`. `ready_`
 * decides whether audio is processed or left as it came.
 */
#include "engine/effects/dsp/ReverbStage.h"

#include <algorithm>
#include <limits>

namespace PlimoPlayer {

namespace {

struct LayoutDefaults {
    std::array<int, kReverbMaxChannels> channels;
    std::array<float, kReverbMaxChannels> degrees;
};

// Channel numbers: 0 front left, 1 front right, 2 front centre, 3 low
// frequency, 4 back left, 5 back right, 6 back centre, 7 side left, 8 side
// right. Unused speakers feed channel 2 at 0 degrees.
constexpr std::array<LayoutDefaults, ReverbStage::kLayouts> kLayoutDefaults = {{
    {{2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {{0, 1, 2, 2, 2, 2, 2, 2, 2}, {-30, 30, 0, 0, 0, 0, 0, 0, 0}},
    {{0, 1, 2, 2, 2, 2, 2, 2, 2}, {-90, 90, 0, 0, 0, 0, 0, 0, 0}},
    {{4, 5, 2, 2, 2, 2, 2, 2, 2}, {-150, 150, 0, 0, 0, 0, 0, 0, 0}},
    {{0, 1, 4, 5, 2, 2, 2, 2, 2}, {-45, 45, -135, 135, 0, 0, 0, 0, 0}},
    {{0, 1, 2, 3, 4, 5, 2, 2, 2}, {-30, 30, 0, 0, -110, 110, 0, 0, 0}},
    {{0, 1, 2, 3, 6, 7, 8, 2, 2}, {-30, 30, 0, 0, 180, -90, 90, 0, 0}},
    {{0, 1, 2, 3, 4, 5, 7, 8, 2}, {-30, 30, 0, 0, -150, 150, -90, 90, 0}},
    {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {-30, 30, 0, 0, -150, 150, 180, -90, 90}},
}};

float radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

}  // namespace

ReverbStage::ReverbStage() : properties_(kReverbPresets[0]) {
    // The angles must be in place before `create` and `reconfigure` read them.
    for (int layout = 0; layout < kLayouts; ++layout) restoreAngles(layout);
    resetQueues();
    // Made for stereo layout 1, the default, before the stage configures
    // it for its own settings.
    const int layout = 1;
    reverb_ =
        Reverberator::create(sampleRate_, channels_, kLayoutDefaults[layout].channels.data(), angles_[layout].data());
    reconfigure();
    recompute();
}

void ReverbStage::restoreAngles(int layout) {
    std::transform(kLayoutDefaults[layout].degrees.begin(), kLayoutDefaults[layout].degrees.end(),
                   angles_[layout].begin(), radians);
}

// The result indexes both the default table and `angles_`. Two channels choose among rows 1 to 3
// (speakers at 30, 90 or 150 degrees to either side by default); counts without a row, such as 3
// or 5, give -1.
int ReverbStage::layoutIndex() const {
    switch (channels_) {
        case 1: return 0;
        case 2: return stereoLayout_;
        case 4: return 4;
        case 6: return 5;
        case 7: return 6;
        case 8: return 7;
        case 9: return 8;
        default: return -1;
    }
}

void ReverbStage::reconfigure() {
    // On an early return `ready_` keeps its value, so a rate change under an unsupported channel
    // count does not switch processing on.
    const int layout = layoutIndex();
    if (!reverb_ || layout < 0) return;
    // A reverberator that could not get memory for the new rate keeps its
    // old lines, which no longer match the stage: pass buffers through.
    ready_ =
        reverb_->configure(sampleRate_, channels_, kLayoutDefaults[layout].channels.data(), angles_[layout].data());
    if (ready_) recompute();
}

void ReverbStage::recompute() {
    if (reverb_) reverb_->update(properties_, eaxMode_, 1.0f);
}

// Sizes the queues by `channels_`, so the new count must be stored first. Zeroing `largestCall_`
// makes the next `process` reserve again for its own call size.
void ReverbStage::resetQueues() {
    input_ = Queue();
    output_ = Queue();
    largestCall_ = 0;
    input_.reserve(Queue::kInitialFrames * channels_);
    output_.reserve(Queue::kInitialFrames * channels_);
}

void ReverbStage::clearQueues() {
    input_.clear();
    output_.clear();
}

void ReverbStage::setSampleRate(int rate) {
    if (rate == sampleRate_) return;
    sampleRate_ = rate;
    reconfigure();
}

void ReverbStage::setChannels(int channels) {
    if (channels == channels_) return;
    channels_ = channels;
    // Samples queued under the old channel count would be split into the wrong frames, so they are
    // dropped.
    resetQueues();
    if (reverb_ && layoutIndex() >= 0) reconfigure();
    else ready_ = false;
}

void ReverbStage::setEaxMode(int mode) {
    if (mode != 0 && mode != 1) return;
    eaxMode_ = mode;
    reconfigure();
}

void ReverbStage::setStereoLayout(int layout) {
    if (layout < 1 || layout > 3 || layout == stereoLayout_) return;
    stereoLayout_ = layout;
    reconfigure();
}

// Takes any layout, in use or not; the angle is kept until it is set again or
// `restoreLayoutDefaults` runs. The channel each speaker feeds stays as in the default table.
void ReverbStage::setSpeakerAngle(int layout, int speaker, float degrees) {
    if (layout < 0 || layout >= kLayouts || speaker < 0 || speaker >= kReverbMaxChannels) return;
    angles_[layout][speaker] = radians(degrees);
    reconfigure();
}

void ReverbStage::restoreLayoutDefaults(int layout) {
    if (layout < 0 || layout >= kLayouts) return;
    restoreAngles(layout);
    reconfigure();
}

void ReverbStage::loadPreset(int index) {
    if (index < 0 || index >= kReverbPresetCount) return;
    properties_ = kReverbPresets[index];
    recompute();
}

void ReverbStage::setProperties(const ReverbProperties& properties) {
    if (!reverb_) return;
    properties_ = properties;
    recompute();
}

// Leaves `out` untouched when it answers false.
bool ReverbStage::getProperties(ReverbProperties& out) const {
    if (!reverb_) return false;
    out = properties_;
    return true;
}

// Returns how many frames of `samples` are to be used: `frames` when they hold output or were
// passed through unchanged, 0 when the input was queued but too little output is ready.
int ReverbStage::process(float* samples, int frames) {
    // Beyond the cap the queue sizes would overflow an int.
    constexpr int kLargestCall = std::numeric_limits<int>::max() / (2 * kReverbMaxChannels) - kBlock;
    if (!samples || !ready_ || frames <= 0 || frames > kLargestCall) return frames;
    if (frames > largestCall_) {
        // Room for the most either queue can hold, so steady play never
        // allocates: the input keeps under a block plus one call, the
        // output under a block plus two.
        if (!input_.reserve((kBlock + frames) * channels_) || !output_.reserve((kBlock + 2 * frames) * channels_))
            return frames;
        // Recorded only after both reservations succeed, so a failed one is tried again on the
        // next call.
        largestCall_ = frames;
    }
    if (!input_.append(samples, frames * channels_)) return frames;
    // Leaves less than one block in the input queue, which is what the reserved sizes count on.
    while (input_.count() >= kBlock * channels_) {
        runBlock();
        if (!output_.append(input_.data(), kBlock * channels_)) break;
        input_.drop(kBlock * channels_);
    }
    // An exact match is not enough. With empty queues and calls of `kBlock` frames, the first call
    // has one block ready and returns 0; the second has two, returns one and keeps one.
    if (output_.count() <= frames * channels_) return 0;
    output_.take(samples, frames * channels_);
    return frames;
}

// Works in place on the first block of the input queue, which must hold at least `kBlock` frames;
// `process` then moves the result to the output queue.
void ReverbStage::runBlock() {
    // The dry loop fills only the first `channels_` buffers, yet the reverberator is handed all of
    // them, so the rest must not keep an earlier block.
    for (auto& buffer : channelBuffers_) buffer.fill(0.0f);
    float* const queued = input_.data();
    for (int s = 0; s < kBlock; ++s) {
        const float* frame = queued + s * channels_;
        float sum = 0.0f;
        for (int c = 0; c < channels_; ++c) {
            channelBuffers_[c][s] = frame[c] * dryGain_;
            sum += frame[c];
        }
        // The channels are summed, not averaged: stereo samples of 0.5 and 0.25 feed the
        // reverberator 0.75 times `wetGain_`.
        mono_[s] = sum * wetGain_;
    }
    std::array<float*, kReverbMaxChannels> out{};
    for (int c = 0; c < kReverbMaxChannels; ++c) out[c] = channelBuffers_[c].data();
    // The mode that `recompute` passed to `update` also selects the processing path here.
    if (eaxMode_ == 1) reverb_->processFull(mono_.data(), kBlock, out);
    else reverb_->processStandard(mono_.data(), kBlock, out);
    for (int s = 0; s < kBlock; ++s)
        for (int c = 0; c < channels_; ++c) queued[s * channels_ + c] = channelBuffers_[c][s];
}

}  // namespace PlimoPlayer
