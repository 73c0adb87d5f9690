#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/ReusedBuffer.h"

#include <array>
#include <cstdint>

namespace PlimoPlayer {

/// A five-band fixed-point (Q28) version of the player's band-pass bank,
/// with a coefficient table per sample rate. Key 0 carries ten segment
/// values (adjacent pairs averaged into five band gains; it also switches
/// the equaliser on), key 1 a preamp step c (1 + c/128). A block in which
/// more than 80 % of the samples would clip leaves unfiltered. Works in
/// place; the first two channels are filtered.
/// Thread contract: that of `AudioEffect`.
class IIREqualizer : public AudioEffect {
public:
    static constexpr int kBands = 5;
    static constexpr int32_t kUnity = 0x10000000;  // 1.0 in Q28

    struct Section {
        int32_t beta;
        int32_t alpha;
        int32_t gamma;
    };
    using Row = std::array<Section, kBands>;
    /// The row for exactly that rate; every other rate uses the 44100 row.
    static const Row& coefficientsFor(int rate);

    const char* name() const override { return "IIREqualizer"; }

protected:
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;

private:
    static constexpr int kChannels = 2;

    struct History {
        int32_t x[3];
        int32_t y[3];
    };
    struct State {
        bool on = false;
        bool anyGain = false;
        const Row* coefficients = nullptr;
        int32_t gains[kBands] = {};
        int32_t preamp = kUnity;
        int i = 0;
        int j = 2;
        int k = 1;
        History history[kBands][kChannels] = {};
    };

    State state_;
    // The block as it came, put back when too much of it would clip.
    ReusedBuffer original_;
};

}  // namespace PlimoPlayer
