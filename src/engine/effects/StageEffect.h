#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/ReusedBuffer.h"
#include "engine/effects/dsp/StageVoices.h"

#include <memory>

namespace PlimoPlayer {

/// A two-voice stage (see `StageVoices`), worked through `processPair`; in
/// the ordinary chain it passes audio unchanged. A record's whole value
/// part is the schedule of int32 values (keys are not read); one shorter
/// than 4 bytes changes nothing.
/// Thread contract: that of `AudioEffect`; `processPair` takes the
/// effect's lock too.
class StageEffect : public AudioEffect {
public:
    const char* name() const override { return "StageEffect"; }

    /// Nothing (0) for a null pointer or a size of 0 or less, or before
    /// `init`.
    int processPair(short* in1, short* in2, int size, int position, short* out1, short* out2) override;

    /// For inspection; null before `init`. Read it only while no other
    /// thread uses the effect.
    const StageVoices* stage() const { return stage_.get(); }

protected:
    /// -1 when the stage cannot be made.
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;
    /// The schedule is searched from its start again.
    int reset() override;
    void onEnableChanged(bool enabled) override;

private:
    std::unique_ptr<StageVoices> stage_;
    ReusedBuffer work1_;
    ReusedBuffer work2_;
};

}  // namespace PlimoPlayer
