#pragma once

#include "engine/effects/dsp/ReverbProperties.h"
#include "engine/effects/dsp/Reverberator.h"
#include "engine/effects/dsp/SampleQueue.h"

#include <array>
#include <memory>

namespace PlimoPlayer {

/// Room reverb for an effect engine chain: mixes each interleaved frame's
/// dry samples with the reverberation of its wet-scaled mono sum, worked in
/// fixed blocks of 4096 frames. Output therefore lags the input by one
/// block; until a full block is processed, `process` delivers nothing.
/// A stage that is not ready (no reverberator, a channel count without a
/// speaker layout, memory it could not get) passes buffers through.
/// Thread contract: none; its owner serialises the calls.
class ReverbStage {
public:
    static constexpr int kBlock = Reverberator::kBlock;
    static constexpr int kLayouts = 9;

    ReverbStage();

    void setSampleRate(int rate);
    /// Empties both queues for the new count.
    void setChannels(int channels);
    /// 1 selects the full path, 0 the standard path; others are ignored.
    void setEaxMode(int mode);
    /// Which two-speaker layout (1-3) stereo uses; others are ignored.
    void setStereoLayout(int layout);
    /// Layout and speaker 0-8; others are ignored.
    void setSpeakerAngle(int layout, int speaker, float degrees);
    void restoreLayoutDefaults(int layout);
    void setDryGain(float gain) { dryGain_ = gain; }
    void setWetGain(float gain) { wetGain_ = gain; }
    /// Preset 0-112; others are ignored.
    void loadPreset(int index);
    void setProperties(const ReverbProperties& properties);
    /// False when there is no reverberator.
    bool getProperties(ReverbProperties& out) const;
    /// Rebuilds the reverberator for the current settings, clearing its
    /// tail; the queues keep their frames.
    void reconfigure();
    /// Forgets the frames both queues hold, keeping their memory.
    void clearQueues();

    /// Takes `frames` interleaved frames in and, once more than that many
    /// processed frames wait, hands that many back over them and returns
    /// `frames`; otherwise returns 0 and leaves the buffer as it was. A
    /// null buffer, or a stage that is not ready, returns `frames`.
    int process(float* samples, int frames);

    bool ready() const { return ready_; }
    float dryGain() const { return dryGain_; }
    float wetGain() const { return wetGain_; }
    int eaxMode() const { return eaxMode_; }
    int stereoLayout() const { return stereoLayout_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    /// Radians.
    float speakerAngle(int layout, int speaker) const { return angles_[layout][speaker]; }
    const Reverberator* reverberator() const { return reverb_.get(); }

private:
    /// Interleaved samples of however many channels the stage has: the
    /// count is a run-time setting, so the queues hold samples, not frames,
    /// and every count below is frames times channels.
    using Queue = FloatQueue<1>;

    /// The speaker layout for the channel count; -1 when it has none.
    int layoutIndex() const;
    void restoreAngles(int layout);
    void recompute();
    void resetQueues();
    void runBlock();

    std::unique_ptr<Reverberator> reverb_;
    Queue input_;
    Queue output_;
    bool ready_ = false;
    int channels_ = 2;
    int sampleRate_ = 44100;
    int eaxMode_ = 1;
    int stereoLayout_ = 1;
    std::array<std::array<float, kLayouts>, kLayouts> angles_{};
    float dryGain_ = 1.0f;
    float wetGain_ = 1.0f;
    ReverbProperties properties_;
    int largestCall_ = 0;
    std::array<std::array<float, kBlock>, kReverbMaxChannels> channelBuffers_{};
    std::array<float, kBlock> mono_{};
};

}  // namespace PlimoPlayer
