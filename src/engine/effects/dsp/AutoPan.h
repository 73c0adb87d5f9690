#pragma once

#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// Moves a 16-bit stereo stream slowly from one side to the other and back:
/// the left gain follows base + depth cos(phi) and the right base - depth
/// cos(phi) in Q15, phi turning once per `stepFrames` x `tableLength`
/// frames (ten seconds at any rate with the default step). The cosine is
/// tabulated every `stepFrames` frames and interpolated between, so block
/// edges leave no step.
/// Thread contract: none; its owner serialises the calls.
class AutoPan {
public:
    explicit AutoPan(int sampleRate);

    /// Depth in twentieths; phase in half cycles. Restarts the cycle. Does
    /// nothing for a rate of 0.
    void configure(int stepFrames, int depthTwentieths, int phase);
    /// `count` interleaved samples of a stereo stream, in place.
    void process(int16_t* samples, int count);

    int sampleRate() const { return sampleRate_; }
    const std::vector<int>& table() const { return table_; }
    int modulation() const { return modulation_; }
    double depth() const { return depth_; }
    int baseGain() const { return baseGain_; }
    int stepFrames() const { return stepFrames_; }
    int startIndex() const { return startIndex_; }
    int tableLength() const { return tableLength_; }
    int position() const { return position_; }
    int cycleSamples() const { return cycleSamples_; }

private:
    /// Applies the gains to `count` samples from `position_` on, which stay
    /// inside the current cycle.
    void apply(int16_t* samples, int count);

    int sampleRate_ = 0;
    std::vector<int> table_;
    int modulation_ = 0;
    double depth_ = 0.0;
    int baseGain_ = 0;
    int stepFrames_ = 0;
    int startIndex_ = 0;
    int tableLength_ = 0;
    int position_ = 0;
    int cycleSamples_ = 0;
};

}  // namespace PlimoPlayer
