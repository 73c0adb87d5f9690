/*
 * Runs two stereo float chains, A and B, each with its own queue, reverb, automatic gain and
 * limiters. A goes through reverb, widener and gain; B through low-pass, harmonics, reverb and
 * gain; both end in the limiters. run() brings either sample format into the queue, lets the chain
 * work on the queue's storage and copies the result back. Switching a stage or changing the rate
 * resets both chains, not only the one concerned.
 */
#include "engine/effects/dsp/EffectEngine.h"

namespace PlimoPlayer {

namespace {

constexpr unsigned kLowPassType = 0;
constexpr double kLowPassQ = 1.0;
constexpr float kWetA = 0.3f;
constexpr float kWetB = 1.0f;

// A template because the low-pass sections and the limiters have only the per-sample Process()
// call in common here.
template <typename Section>
void runPerChannel(std::array<Section, EffectEngine::kChannels>& sections, float* samples, int frames) {
    for (int i = 0; i < frames; ++i) {
        samples[2 * i] = sections[0].Process(samples[2 * i]);
        samples[2 * i + 1] = sections[1].Process(samples[2 * i + 1]);
    }
}

}  // namespace

EffectEngine::EffectEngine() {
    designLowPass();
    for (ACAutoGain* gain : {&autoGainA_, &autoGainB_}) gain->setParameters(1.0f, 1.0f, 4.0f);
    setWidth(1.0f, 1.0f);
    // As built, the two reverbs differ only in their wet gain, 0.3 for A and 1.0 for B.
    buildReverb(reverbA_, kWetA);
    buildReverb(reverbB_, kWetB);
}

void EffectEngine::buildReverb(ReverbStage& stage, float wet) {
    constexpr int kWideLayout = 2;
    stage.setSampleRate(44100);
    stage.setChannels(kChannels);
    stage.setEaxMode(1);
    stage.setSpeakerAngle(kWideLayout, 0, -90.0f);
    stage.setSpeakerAngle(kWideLayout, 1, 90.0f);
    stage.setStereoLayout(kWideLayout);
    setReverb(stage, 0, 1.0f, wet);
}

// The gains come after the preset, so the values given here are the last ones set.
void EffectEngine::setReverb(ReverbStage& stage, int preset, float dry, float wet) {
    stage.loadPreset(preset);
    stage.setDryGain(dry);
    stage.setWetGain(wet);
}

bool EffectEngine::setSampleRate(int rate) {
    if (rate < kMinSampleRate) return false;
    // An unchanged rate returns before the reset, so repeating it does not interrupt the sound.
    if (rate == sampleRate_) return true;
    sampleRate_ = rate;
    autoGainA_.setSampleRate(rate);
    autoGainB_.setSampleRate(rate);
    reverbA_.setSampleRate(rate);
    reverbB_.setSampleRate(rate);
    // The low-pass has no rate call above; it is redesigned for the new rate inside reset().
    reset();
    return true;
}

bool* EffectEngine::switchFor(int id) {
    // Casting const away is allowed because this overload runs only on a non-const engine. It
    // keeps the table of ids in one place.
    return const_cast<bool*>(static_cast<const EffectEngine*>(this)->switchFor(id));
}

// Maps a stage id to its flag, or to null for an unknown id, which enabled() reports as off. The
// limiters have no id, as they cannot be switched off.
const bool* EffectEngine::switchFor(int id) const {
    switch (id) {
        case kEngineLowPassB: return &on_.lowPassB;
        case kEngineHarmonicsB: return &on_.harmonicsB;
        case kEngineAutoGainB: return &on_.autoGainB;
        case kEngineReverbB: return &on_.reverbB;
        case kEngineAutoGainA: return &on_.autoGainA;
        case kEngineWidenerA: return &on_.widenerA;
        case kEngineReverbA: return &on_.reverbA;
        default: return nullptr;
    }
}

bool EffectEngine::enabled(int id) const {
    const bool* flag = switchFor(id);
    return flag != nullptr && *flag;
}

void EffectEngine::enable(int id, bool on) {
    if (bool* flag = switchFor(id)) {
        // What a stage held when it was turned off may be another song's.
        if (on && !*flag && id == kEngineReverbA) reverbA_.clearQueues();
        if (on && !*flag && id == kEngineReverbB) reverbB_.clearQueues();
        *flag = on;
    }
    // This runs even when the id is unknown or the flag keeps its value, so a redundant call also
    // empties both chains.
    reset();
}

void EffectEngine::setWidth(float width, float centreGain) {
    widener_.setWidth(width);
    widener_.setCentreGain(centreGain);
}

// Gives both reverbs the same preset and, unlike setReverb(), sets no dry or wet gain after it.
void EffectEngine::setReverbPreset(int preset) {
    reverbA_.loadPreset(preset);
    reverbB_.loadPreset(preset);
}

void EffectEngine::setLowPassFrequency(int frequency) {
    lowPassFrequency_ = static_cast<float>(frequency);
    designLowPass();
}

void EffectEngine::designLowPass() {
    for (APMultiBiquad& section : lowPass_)
        section.design(kLowPassType, false, 0.0, lowPassFrequency_, sampleRate_, kLowPassQ);
}

void EffectEngine::setHarmonics(const std::array<float, HarmonicShaper::kHarmonics>& levels) {
    for (HarmonicShaper& shaper : shapers_) shaper.setHarmonics(levels);
}

// Restarts the signal path of both chains but keeps the switches and the low-pass frequency. The
// low-pass is designed again from the stored frequency and the current rate, which setSampleRate()
// relies on.
void EffectEngine::reset() {
    queueA_.clear();
    queueB_.clear();
    designLowPass();
    for (HarmonicShaper& shaper : shapers_) shaper.clear();
    autoGainA_.reset();
    autoGainB_.reset();
    reverbA_.reconfigure();
    reverbB_.reconfigure();
    for (PeakLimiter& limiter : limitersA_) limiter.Reset();
    for (PeakLimiter& limiter : limitersB_) limiter.Reset();
}

// Also clears the reverbs' queues, for which reset() makes no call of its own; enable() does so
// only for a reverb being turned on.
void EffectEngine::flush() {
    reverbA_.clearQueues();
    reverbB_.clearQueues();
    reset();
}

// Returns -1 for a null buffer or a negative count, 0 when there is nothing to give back, else the
// frame count. The queue is empty again after each processed block, since as many frames leave as
// came in, so data() starts at the present block.
template <typename Sample>
int EffectEngine::run(SampleQueue& queue, Sample* samples, int frames, bool (EffectEngine::*stages)(float*, int)) {
    if (samples == nullptr || frames < 0) return -1;
    if (frames == 0) return 0;
    // Without room for the block, it passes unprocessed rather than lost.
    if (!queue.append(samples, frames)) {
        queue.clear();
        return frames;
    }
    // When the chain holds the block back, the caller's samples stay as they were and the 0 tells
    // that they are not output.
    if (!(this->*stages)(queue.data(), frames)) {
        queue.drop(frames);
        return 0;
    }
    queue.take(samples, frames);
    return frames;
}

int EffectEngine::processA(int16_t* samples, int frames) {
    return run(queueA_, samples, frames, &EffectEngine::stagesA);
}
int EffectEngine::processA(float* samples, int frames) { return run(queueA_, samples, frames, &EffectEngine::stagesA); }
int EffectEngine::processB(int16_t* samples, int frames) {
    return run(queueB_, samples, frames, &EffectEngine::stagesB);
}
int EffectEngine::processB(float* samples, int frames) { return run(queueB_, samples, frames, &EffectEngine::stagesB); }

bool EffectEngine::stagesA(float* samples, int frames) {
    // A reverb that does not return the whole block ends the chain here, so the later stages never
    // run on a partial block.
    if (on_.reverbA && reverbA_.process(samples, frames) != frames) return false;
    if (on_.widenerA) widener_.process(samples, frames);
    if (on_.autoGainA) autoGainA_.process(samples, frames);
    // The limiters come last so that they see the peaks raised by the stages before them.
    runPerChannel(limitersA_, samples, frames);
    return true;
}

bool EffectEngine::stagesB(float* samples, int frames) {
    // Filtering first means the harmonics are made from the low-passed signal only.
    if (on_.lowPassB) runPerChannel(lowPass_, samples, frames);
    if (on_.harmonicsB) {
        for (int i = 0; i < frames; ++i) {
            samples[2 * i] = shapers_[0].process(samples[2 * i]);
            samples[2 * i + 1] = shapers_[1].process(samples[2 * i + 1]);
        }
    }
    // By now the low-pass and the shapers have already run on this block, even if the reverb holds
    // it back.
    if (on_.reverbB && reverbB_.process(samples, frames) != frames) return false;
    if (on_.autoGainB) autoGainB_.process(samples, frames);
    runPerChannel(limitersB_, samples, frames);
    return true;
}

}  // namespace PlimoPlayer
