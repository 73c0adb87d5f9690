#pragma once

#include "engine/core/ArrayBuffer.h"
#include "engine/core/Condition.h"
#include "engine/core/Mutex.h"
#include "engine/core/Thread.h"
#include "engine/effects/AudioEffect.h"
#include "engine/effects/ReusedBuffer.h"
#include "engine/effects/dsp/IKrAIT3DRender.h"
#include "engine/effects/dsp/LookAheadLimiter.h"
#include "engine/effects/dsp/SurroundProcessor.h"
#include "engine/resample/FFMPEGResampler.h"

#include <memory>

namespace PlimoPlayer {

/// Places the song's two channels as two virtual sources around the
/// listener's head and lets the pair orbit slowly, then levels the loudness.
/// The binaural renderer works at 44100 Hz stereo in 128-frame blocks, so
/// other formats are converted to it and back; the output lags the input by
/// under two blocks plus the converters' own delay. Switching the effect on
/// builds the renderer on the effect's own worker thread; until it is
/// installed the audio passes through. Takes no parameters.
/// Thread contract: that of `AudioEffect`; the worker takes `mLock` only to
/// look at and install the renderer.
class KrAIT3DEffect : public AudioEffect {
public:
    /// Where the sources stand: degrees, and the distance in hundredths.
    struct Placement {
        float elevation;
        float azimuthLeft;
        float azimuthRight;
        float orbitAngle;
        float orbitRadius;
    };

    KrAIT3DEffect();
    ~KrAIT3DEffect() override;

    const char* name() const override { return "KrAIT3DEffect"; }

    /// Turns the pair 2.5 degrees and tells the renderer the new places.
    /// The caller holds `mLock` (the audio path does).
    void AdvanceSource(IKrAIT3DRender* render);

    /// For inspection; each takes `mLock`.
    bool hasRenderer();
    bool hasConverters();
    int pendingBytes();
    Placement placement();

protected:
    int init(int sampleRate, int channels) override;
    int reinit(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;
    int reset() override;
    void onEnableChanged(bool enabled) override;
    int processDisabled(short* in, int size, char** out, int* outSize) override;

private:
    static void* workerEntry(void* self);
    void workerLoop();
    void buildRenderer();
    // The callers below hold mLock.
    void makeConverters(int sampleRate, int channels);
    void dropConverters();
    void renderBlocks(int length);

    std::unique_ptr<FFMPEGResampler> toRender;
    std::unique_ptr<FFMPEGResampler> fromRender;
    KrAIT3DRenderHandle render;
    ArrayBuffer inputFifo;
    ReusedBuffer blockBuffer;
    ReusedBuffer outputBuffer;
    ArrayBuffer renderedFifo;
    Q23Limiter limiterLeft;
    Q23Limiter limiterRight;
    float elevation = -20.0f;
    float azimuthLeft = -17.0f;
    float azimuthRight = 17.0f;
    float orbitAngle = 0.0f;
    float orbitRadius = 320.0f;
    Thread worker;
    std::unique_ptr<SurroundProcessor> post;
    int postFrameBytes = 0;
    int postChunkBytes = 0;
    bool renderWanted = false;

    // Processed output in the effect's format that did not fit the
    // caller's block yet: under one rendered block in steady playback.
    ArrayBuffer heldOutput_;
    // Conversion scratch that only grows.
    ReusedBuffer convertedInput_;
    ReusedBuffer convertedOutput_;
    // The worker's requests, under requestLock_ (taken after mLock).
    Mutex requestLock_;
    Condition requestReady_;
    bool buildRequested_ = false;
    bool stopping_ = false;
};

}  // namespace PlimoPlayer
