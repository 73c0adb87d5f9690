#pragma once

#include "engine/effects/dsp/Audio3DSource.h"
#include "engine/effects/dsp/IKrAIT3DRender.h"
#include "engine/effects/dsp/LookAheadLimiter.h"

#include <memory>
#include <vector>

namespace PlimoPlayer {

/// The binaural renderer: each input channel feeds one `Audio3DSource`; the
/// ear signals of both are summed and each ear passes its own look-ahead
/// limiter, which delays the output by 255 frames. Everything `Process`
/// touches is made by `Init`, so processing never allocates.
/// Thread contract: none; its owner serialises the calls.
class KrAIT3DRender final : public IKrAIT3DRender {
public:
    static constexpr int kSampleRate = 44100;

    KrAIT3DRender() = default;

    bool Init(int sampleRate, int blockSize) override;
    void SetSourcePositions(float elevationLeft, float azimuthLeft, float distanceLeft, float elevationRight,
                            float azimuthRight, float distanceRight) override;
    bool Process(const int16_t* in, int16_t* out) override;
    void Release() override;

    bool ready() const { return ready_; }

private:
    ~KrAIT3DRender() override = default;

    bool ready_ = false;
    int sampleRate_ = 0;
    int blockSize_ = 0;
    float elevationLeft_ = 0.0f;
    float elevationRight_ = 0.0f;
    float azimuthLeft_ = -30.0f;
    float azimuthRight_ = 30.0f;
    float distanceLeft_ = 1.4f;
    float distanceRight_ = 1.4f;
    std::unique_ptr<Audio3DSource> sourceLeft_;
    std::unique_ptr<Audio3DSource> sourceRight_;
    C3DLimiter limiterLeft_;
    C3DLimiter limiterRight_;
    std::vector<float> inputLeft_;
    std::vector<float> inputRight_;
    std::vector<float> leftSourceLeftEar_;
    std::vector<float> leftSourceRightEar_;
    std::vector<float> rightSourceLeftEar_;
    std::vector<float> rightSourceRightEar_;
};

}  // namespace PlimoPlayer
