#pragma once

#include "engine/effects/dsp/BiquadDesign.h"
#include "engine/effects/dsp/Q24BiquadSection.h"

#include <cstdint>

namespace PlimoPlayer {

/// A single-channel second-order section in Q24, direct form I: the five
/// products are summed in 64 bits and rounded once. A fresh section is the
/// identity.
/// Thread contract: none; its owner serialises the calls.
class DBCVCSpecialBiquad {
public:
    /// Stores b/a0 and the negated feedback -a1/a0, -a2/a0 in Q24 and
    /// clears the history.
    void set(const BiquadDesign& design);
    void setLowPass(double frequency, double rate, double q);
    /// Band-pass with constant skirt gain: its peak gain is `q`.
    void setBandPass(double frequency, double rate, double q);
    void clear() { section_.clear(); }

    int32_t ProcessSample(int32_t x) { return section_.process(x); }

private:
    Q24BiquadSection<Q24Rounding::OnceOverSum> section_;
};

}  // namespace PlimoPlayer
