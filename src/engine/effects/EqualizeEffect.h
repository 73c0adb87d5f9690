#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/ReusedBuffer.h"

#include <cstdint>

namespace PlimoPlayer {

/// Five second-order sections in cascade (a low shelf, three peaks, a high
/// shelf) in 12-bit fixed point. Key 1 carries ten doubles: five gains in
/// dB, then five frequencies in Hz. Works in place; stereo leaves with the
/// filtered second channel on both sides.
/// Thread contract: that of `AudioEffect`.
class EqualizeEffect : public AudioEffect {
public:
    static constexpr int kSections = 5;

    EqualizeEffect();

    const char* name() const override { return "Equalizer"; }

protected:
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;

private:
    struct Section {
        int32_t b0 = 4096;
        int32_t b1 = 0;
        int32_t b2 = 0;
        int32_t a1 = 0;
        int32_t a2 = 0;
        int32_t x1 = 0;
        int32_t x2 = 0;
        int32_t y1 = 0;
        int32_t y2 = 0;
    };

    void setFrequencies(const double (&frequencies)[kSections]);
    void design();

    double k_[kSections] = {};
    double q_[3] = {};
    double gainDb_[kSections] = {2.0, -1.0, 1.0, 2.0, 3.0};
    Section sections_[kSections];
    ReusedBuffer work_[2];
};

}  // namespace PlimoPlayer
