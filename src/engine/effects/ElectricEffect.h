#pragma once

#include "engine/core/ArrayBuffer.h"
#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/ElectricProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace PlimoPlayer {

/// Retunes a sung voice to the nearest semitone (see `ElectricProcessor`).
/// No parameters. The output is the first channel, in every channel, one
/// segment (81920 frames) late: nothing comes out while the first segment
/// fills, and the switch only turns the correction on and off, so the
/// delay stays while the effect is disabled. Rates below 15000 Hz are
/// refused and pass unchanged.
/// Thread contract: that of `AudioEffect`.
class ElectricEffect : public AudioEffect {
public:
    static constexpr int kSegmentLength = 81920;
    static constexpr int kChunkBytes = 16384;

    const char* name() const override { return "ElectricEffect"; }

    const ElectricProcessor* processor() const { return processor_.get(); }
    /// Bytes of the output area, sized for the longest output of one chunk.
    size_t outputBytes() const { return outputBlock_.size() * sizeof(int16_t); }

protected:
    /// -1 below 15000 Hz or when the buffers cannot be had.
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;
    int processDisabled(short* in, int size, char** out, int* outSize) override;
    /// Starts collecting the first segment again.
    int reset() override;
    void onEnableChanged(bool enabled) override;

private:
    void handOut(short* in, int size, char** out, int* outSize);

    std::unique_ptr<ElectricProcessor> processor_;
    // Mirrors the switch; `mEnabled` starts on, and so does the correction.
    bool correcting_ = true;
    std::vector<int16_t> outputBlock_;
    ArrayBuffer collected_;
    bool started_ = false;
};

}  // namespace PlimoPlayer
