#pragma once

#include "engine/effects/dsp/ACAutoGain.h"
#include "engine/effects/dsp/APMultiBiquad.h"
#include "engine/effects/dsp/HarmonicShaper.h"
#include "engine/effects/dsp/LookAheadLimiter.h"
#include "engine/effects/dsp/ReverbStage.h"
#include "engine/effects/dsp/S3DSurround.h"
#include "engine/effects/dsp/SampleQueue.h"

#include <array>
#include <cstdint>

namespace PlimoPlayer {

/// Stage switches of `EffectEngine::enable`.
enum EffectEngineStage : int {
    kEngineLowPassB = 0x1001,
    kEngineHarmonicsB = 0x1002,
    kEngineAutoGainB = 0x1003,
    kEngineReverbB = 0x1004,
    kEngineAutoGainA = 0x2001,
    kEngineWidenerA = 0x2002,
    kEngineReverbA = 0x2003,
};

/// A float DSP engine for interleaved stereo with two chains that share
/// only the rate, the switches and the reset:
/// chain A: reverb A, stereo widener, automatic gain A, limiters A;
/// chain B: low-pass, harmonic shapers, reverb B, automatic gain B,
/// limiters B. The limiters always run, so every chain delays by 255
/// frames. The effects drive it through the effect_engine_* functions.
/// Thread contract: none; its owner serialises the calls.
class EffectEngine {
public:
    static constexpr int kMinSampleRate = 22050;
    static constexpr int kChannels = 2;

    EffectEngine();

    /// False (nothing changes) below kMinSampleRate. A new rate redesigns
    /// and retunes every stage, then resets.
    bool setSampleRate(int rate);
    /// Sets one switch (any other id sets none), then resets. A reverb
    /// stage turned on from off starts from empty queues, so that it never
    /// plays what it held when it was turned off.
    void enable(int id, bool on);
    void setAutoGainA(float ratio, float gain, float maxGain) { autoGainA_.setParameters(ratio, gain, maxGain); }
    void setAutoGainB(float ratio, float gain, float maxGain) { autoGainB_.setParameters(ratio, gain, maxGain); }
    void setWidth(float width, float centreGain);
    void setReverbA(int preset, float dry, float wet) { setReverb(reverbA_, preset, dry, wet); }
    void setReverbB(int preset, float dry, float wet) { setReverb(reverbB_, preset, dry, wet); }
    void setReverbPreset(int preset);
    ReverbStage& reverbA() { return reverbA_; }
    ReverbStage& reverbB() { return reverbB_; }
    /// Redesigns the low-pass sections (history cleared); no reset.
    void setLowPassFrequency(int frequency);
    /// The shapers restart; no reset.
    void setHarmonics(const std::array<float, HarmonicShaper::kHarmonics>& levels);
    /// Empties the engine's queues, restarts every filter, gain, shaper,
    /// reverberator and limiter; the reverb stages keep their queues.
    void reset();
    /// A reset that also empties both reverb stages' queues, so that
    /// nothing from before it is played after it.
    void flush();

    /// In place; the frames now valid in the buffer (0 while a reverb stage
    /// fills its first block).
    /// -1 for a null buffer or a negative count.
    int processA(int16_t* samples, int frames);
    int processA(float* samples, int frames);
    int processB(int16_t* samples, int frames);
    int processB(float* samples, int frames);

    int sampleRate() const { return sampleRate_; }
    float lowPassFrequency() const { return lowPassFrequency_; }
    bool enabled(int id) const;
    const S3DSurround& widener() const { return widener_; }

private:
    static void setReverb(ReverbStage& stage, int preset, float dry, float wet);
    static void buildReverb(ReverbStage& stage, float wet);
    void designLowPass();
    bool* switchFor(int id);
    const bool* switchFor(int id) const;

    template <typename Sample>
    int run(SampleQueue& queue, Sample* samples, int frames, bool (EffectEngine::*stages)(float*, int));
    /// False when a reverb stage holds the block back.
    bool stagesA(float* samples, int frames);
    bool stagesB(float* samples, int frames);

    SampleQueue queueA_;
    SampleQueue queueB_;
    std::array<APMultiBiquad, kChannels> lowPass_;
    std::array<HarmonicShaper, kChannels> shapers_;
    ACAutoGain autoGainA_;
    ACAutoGain autoGainB_;
    S3DSurround widener_;
    ReverbStage reverbA_;
    ReverbStage reverbB_;
    std::array<PeakLimiter, kChannels> limitersA_;
    std::array<PeakLimiter, kChannels> limitersB_;
    int sampleRate_ = 44100;
    float lowPassFrequency_ = 8000.0f;
    struct Switches {
        bool lowPassB = false;
        bool harmonicsB = false;
        bool autoGainB = false;
        bool reverbB = false;
        bool autoGainA = false;
        bool widenerA = false;
        bool reverbA = false;
    } on_;
};

}  // namespace PlimoPlayer
