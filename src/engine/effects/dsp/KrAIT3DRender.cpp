/*
 * Turns interleaved 16-bit stereo blocks into two limited ear signals. Init checks the format,
 * builds one source per input channel and sizes the scratch buffers; Process refuses to run until
 * that has succeeded. Process splits a block into two float channels, runs each through its source
 * into a left and a right ear buffer, then sums and limits per ear. Positions live in fields, so
 * they can be set before Init and outlast a repeated one.
 */
#include "engine/effects/dsp/KrAIT3DRender.h"

#include "engine/effects/dsp/HrirSet.h"

#include <new>

namespace PlimoPlayer {

// Non-throwing new yields a null handle when memory is short, so the caller must test it before
// calling Init.
KrAIT3DRenderHandle makeKrAIT3DRender() { return KrAIT3DRenderHandle(new (std::nothrow) KrAIT3DRender); }

bool KrAIT3DRender::Init(int sampleRate, int blockSize) {
    // Overlap-add with one partition wraps a response longer than a block
    // plus one sample around into the block's start, so smaller blocks
    // than the responses are refused.
    const bool powerOfTwo = blockSize > 1 && (blockSize & (blockSize - 1)) == 0;
    // A refusal here changes nothing, so an earlier successful setup keeps playing. A block of 256
    // accepts responses of up to 257 taps.
    if (sampleRate != kSampleRate || !powerOfTwo || blockSize + 1 < kHrirSet.taps) return false;
    // Cleared before the rebuild: if an allocation below throws, Process must not reach missing
    // sources or short buffers.
    ready_ = false;
    sourceLeft_.reset();
    sourceRight_.reset();
    try {
        sampleRate_ = sampleRate;
        blockSize_ = blockSize;
        sourceLeft_ = std::make_unique<Audio3DSource>(sampleRate, blockSize);
        sourceRight_ = std::make_unique<Audio3DSource>(sampleRate, blockSize);
        const size_t n = size_t(blockSize);
        inputLeft_.assign(n, 0.0f);
        inputRight_.assign(n, 0.0f);
        leftSourceLeftEar_.assign(n, 0.0f);
        leftSourceRightEar_.assign(n, 0.0f);
        rightSourceLeftEar_.assign(n, 0.0f);
        rightSourceRightEar_.assign(n, 0.0f);
    } catch (const std::bad_alloc&) {
        sourceLeft_.reset();
        sourceRight_.reset();
        return false;
    }
    sourceLeft_->SetPosition(elevationLeft_, azimuthLeft_, distanceLeft_);
    sourceRight_->SetPosition(elevationRight_, azimuthRight_, distanceRight_);
    // Drops the samples still in the limiters' delay, which would otherwise sound at the start of
    // the new stream.
    limiterLeft_.Reset();
    limiterRight_.Reset();
    ready_ = true;
    return true;
}

void KrAIT3DRender::SetSourcePositions(float elevationLeft, float azimuthLeft, float distanceLeft, float elevationRight,
                                       float azimuthRight, float distanceRight) {
    elevationLeft_ = elevationLeft;
    azimuthLeft_ = azimuthLeft;
    distanceLeft_ = distanceLeft;
    elevationRight_ = elevationRight;
    azimuthRight_ = azimuthRight;
    distanceRight_ = distanceRight;
    if (sourceLeft_) sourceLeft_->SetPosition(elevationLeft, azimuthLeft, distanceLeft);
    if (sourceRight_) sourceRight_->SetPosition(elevationRight, azimuthRight, distanceRight);
}

bool KrAIT3DRender::Process(const int16_t* in, int16_t* out) {
    if (!ready_) return false;
    constexpr float kInputScale = 1.0f / 32768.0f;
    // The whole block is copied before any output is written, so in and out may be the same
    // buffer.
    for (int j = 0; j < blockSize_; ++j) {
        inputLeft_[size_t(j)] = in[2 * j] * kInputScale;
        inputRight_[size_t(j)] = in[2 * j + 1] * kInputScale;
    }
    sourceLeft_->Process(inputLeft_, leftSourceLeftEar_, leftSourceRightEar_);
    sourceRight_->Process(inputRight_, rightSourceLeftEar_, rightSourceRightEar_);
    for (int j = 0; j < blockSize_; ++j) {
        const size_t i = size_t(j);
        // The limiters hold every sample within 0.9999, so the product
        // always fits 16 bits.
        const float left = limiterLeft_.Process(leftSourceLeftEar_[i] + rightSourceLeftEar_[i]);
        const float right = limiterRight_.Process(leftSourceRightEar_[i] + rightSourceRightEar_[i]);
        // The cast truncates toward zero: a peak of 0.9999 becomes 32763.
        out[2 * j] = static_cast<int16_t>(left * 32767.0f);
        out[2 * j + 1] = static_cast<int16_t>(right * 32767.0f);
    }
    return true;
}

void KrAIT3DRender::Release() { delete this; }

}  // namespace PlimoPlayer
