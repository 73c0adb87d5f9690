#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/DBCVModule.h"

#include <memory>
#include <vector>

namespace PlimoPlayer {

/// Dynamic bass and clear voice over the bass engine, which it reaches only
/// through the engine's operations table. Key 0 switches the dynamic bass,
/// key 1 the clear voice (the engine's equaliser), each with one int32 value;
/// other keys take no value. Stereo at 44100 Hz or more only; other formats
/// leave it bypassed. Works in place, handing the engine at most 100 ms at a
/// time.
///
/// Latency: constant. Opening, a flush and switching on each leave 100 ms of
/// silence in the engine's queues, so every call gives back as many frames
/// as it takes, and the output lags the input by those 100 ms plus the
/// limiters' 255 frames: 4665 frames at 44100 Hz. Because a flush and
/// switching on start from silence, no audio from before a seek, or from
/// before the effect was last switched off, is ever heard.
///
/// Thread contract: that of `AudioEffect`.
class BassEffect : public AudioEffect {
public:
    /// Without an engine (it could not be had) the effect passes audio
    /// through.
    BassEffect();

    const char* name() const override { return "BassEffect"; }

protected:
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;
    int reset() override;
    void onEnableChanged(bool enabled) override;

private:
    struct ModuleRelease {
        void operator()(_DSPModule* module) const { module->dbcv_release(module); }
    };

    /// Empties the engine's queues and fills them with 100 ms of silence.
    void restart();
    void feed(short* samples, int size);

    std::unique_ptr<_DSPModule, ModuleRelease> engine_;
    int chunkBytes_ = 0;
    int frameBytes_ = 0;
    std::vector<short> silence_;
};

}  // namespace PlimoPlayer
