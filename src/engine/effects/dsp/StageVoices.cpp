/*
 * Pans two voices and lets the scheduled one reach its output. process() silences both outputs
 * first, then looks up the segment for the position and runs just that voice's panner, so the
 * other panner does not advance.
 */
#include "engine/effects/dsp/StageVoices.h"

#include <algorithm>
#include <new>

namespace PlimoPlayer {

namespace {

std::unique_ptr<AutoPan> makePan(int sampleRate, int depthTwentieths, int phase) {
    std::unique_ptr<AutoPan> pan(new (std::nothrow) AutoPan(sampleRate));
    if (pan) pan->configure(400, depthTwentieths, phase);
    return pan;
}

}  // namespace

StageVoices::StageVoices(std::unique_ptr<AutoPan> pan1, std::unique_ptr<AutoPan> pan2)
    : pan1_(std::move(pan1)), pan2_(std::move(pan2)) {}

std::unique_ptr<StageVoices> StageVoices::create(int sampleRate) {
    try {
        std::unique_ptr<AutoPan> pan1 = makePan(sampleRate, 8, 0);
        std::unique_ptr<AutoPan> pan2 = makePan(sampleRate, 7, 2);
        if (!pan1 || !pan2) return nullptr;
        return std::unique_ptr<StageVoices>(new StageVoices(std::move(pan1), std::move(pan2)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void StageVoices::process(int16_t* voice1, int16_t* voice2, int count, int position, int16_t* out1, int16_t* out2) {
    // The outputs must not overlap the voices, or this would wipe the input before it is panned.
    std::fill_n(out1, count, int16_t{0});
    std::fill_n(out2, count, int16_t{0});
    if (schedule_.empty()) {
        pan1_->process(voice1, count);
        pan2_->process(voice2, count);
        std::copy_n(voice1, count, out1);
        std::copy_n(voice2, count, out2);
        return;
    }
    if (position < segmentStart(0)) return;
    const int segments = segmentCount();
    // The clamp covers a new schedule shorter than the old one. The search never looks back, so
    // restart() has to precede a jump to an earlier position.
    for (int k = std::min(resumeIndex_, segments - 1); k < segments; ++k) {
        resumeIndex_ = k;
        const bool last = k == segments - 1;
        // With starts 0, 100 and 200, position 150 stops at segment 1, which is voice 2.
        if (!last && !(segmentStart(k) <= position && position < segmentStart(k + 1))) continue;
        if (k % 2 == 0) {
            pan1_->process(voice1, count);
            std::copy_n(voice1, count, out1);
        } else {
            pan2_->process(voice2, count);
            std::copy_n(voice2, count, out2);
        }
        return;
    }
}

}  // namespace PlimoPlayer
