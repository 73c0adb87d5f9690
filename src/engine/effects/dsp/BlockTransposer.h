#pragma once

#include "engine/effects/dsp/InterpolateLinear.h"

#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// Plays a segment block by block, each block resampled by its own ratio,
/// and keeps the total length near the input's: when blocks that need no
/// correction come while the output has drifted by more than a quarter
/// block, they are stretched or squeezed by a quarter of a semitone.
/// Thread contract: none; its owner serialises the calls.
class BlockTransposer {
public:
    /// Ratios are kept in multiples of this many places.
    static constexpr int kRatioStep = 1024;

    /// The most samples one block can give: a ratio below 2/3 would need
    /// more, and those outputs are dropped.
    static int maxOutput(int blockLength) { return blockLength * 3 / 2; }

    BlockTransposer(int sampleRate, int blocksFactor, int blockLength);

    /// `n` unit ratios, the next block taking the one at `startIndex`.
    void setAllOne(int n, int startIndex);
    /// The ratios of the next segment's blocks, from its first.
    void setRatios(const float* ratios, int n);
    void resetResampler() { resampler_.reset(); }
    void reset();

    /// Resamples `blockLength` samples at `in` into `out`, which holds
    /// `maxOutput(blockLength)`; returns the samples written.
    int processBlock(const int16_t* in, int16_t* out);

    int sampleRate() const { return sampleRate_; }
    int blocksFactor() const { return blocksFactor_; }
    int blockLength() const { return blockLength_; }
    int drift() const { return drift_; }
    int size() const { return size_; }
    int index() const { return index_; }

private:
    void resize(int n);

    int sampleRate_;
    int blocksFactor_;
    int blockLength_;
    InterpolateLinear resampler_;
    int index_ = 0;
    std::vector<float> ratios_;
    int size_ = 0;
    int lastOut_;
    int drift_ = 0;
};

}  // namespace PlimoPlayer
