#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/SoundTouchStretcher.h"
#include "engine/record/FourCC.h"

#include <cstdint>

namespace PlimoPlayer {

/// The global metadata key that carries the current pitch shift (int32
/// semitones).
inline constexpr std::uint32_t kPitchShiftKey = fourcc("ctip");

/// Changes pitch, rate and tempo. Keys: 0 pitch in semitones, 1 rate in
/// per cent (pitch and speed together), 2 tempo in per cent (speed alone);
/// each known key takes the next value. A rate or tempo of 0 or below is
/// not applied. Blocks of more frames than came in are handed out in a
/// new buffer.
/// Thread contract: that of `AudioEffect`.
class SoundTouchEffect : public AudioEffect {
public:
    const char* name() const override { return "SoundTouch"; }

    int frameBytes() const { return frameBytes_; }
    int pitchSemitones() const { return pitchSemitones_; }

protected:
    /// -1 for a channel count the stretcher refuses.
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;
    /// Drops what the stretcher holds, so that no audio from before a seek
    /// plays after it.
    int reset() override;

private:
    SoundTouchStretcher stretcher_;
    int frameBytes_ = 2;
    int pitchSemitones_ = 0;
};

}  // namespace PlimoPlayer
