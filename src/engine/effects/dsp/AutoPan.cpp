#include "engine/effects/dsp/AutoPan.h"

#include <cmath>
#include <cstdint>

namespace PlimoPlayer {

AutoPan::AutoPan(int sampleRate) : sampleRate_(sampleRate) { configure(100, 8, 0); }

void AutoPan::configure(int stepFrames, int depthTwentieths, int phase) {
    const int tableLength = sampleRate_ / 10;
    // A rate below 10 Hz has no table, a step below 1 no cycle, and a phase
    // beyond one half turn would start outside the table.
    if (tableLength <= 0 || stepFrames <= 0 || phase < 0 || phase > 2) return;
    if (int64_t{stepFrames} * tableLength * 2 > INT32_MAX) return;

    depth_ = depthTwentieths / 20.0;
    stepFrames_ = stepFrames;
    tableLength_ = tableLength;
    cycleSamples_ = stepFrames_ * tableLength_ * 2;
    startIndex_ = phase * tableLength_ / 2;
    // Table frames taken as samples: a phase-2 pan starts half a cycle on,
    // which the second voice of the stage effect relies on.
    position_ = startIndex_ * stepFrames_;
    table_.resize(size_t(tableLength_) + 1);
    for (int i = 0; i <= tableLength_; ++i)
        table_[i] = static_cast<int>(depth_ * std::cos(6.283185307 * i / tableLength_) * 32767);
    baseGain_ = static_cast<int>((1.0 - depth_) * 32767);
    modulation_ = table_[startIndex_];
}

void AutoPan::process(int16_t* samples, int count) {
    if (samples == nullptr || count <= 0 || cycleSamples_ <= 0) return;
    while (int64_t{position_} + count >= cycleSamples_) {
        const int rest = cycleSamples_ - position_;
        apply(samples, rest);
        samples += rest;
        count -= rest;
        position_ = 0;
    }
    apply(samples, count);
}

void AutoPan::apply(int16_t* samples, int count) {
    // Sample by sample, so that a block that ends between the two samples
    // of a frame (a mono stream of odd length) leaves no seam either.
    for (int i = 0; i < count; ++i) {
        const int at = position_ + i;
        const int frame = at / 2;
        if (i == 0 || at % 2 == 0) {
            const int segment = frame / stepFrames_;
            const int offset = frame % stepFrames_;
            modulation_ = table_[segment] + (table_[segment + 1] - table_[segment]) * offset / stepFrames_;
        }
        const int gain = at % 2 == 0 ? baseGain_ + modulation_ : baseGain_ - modulation_;
        samples[i] = static_cast<int16_t>((samples[i] * gain) >> 15);
    }
    position_ += count;
}

}  // namespace PlimoPlayer
