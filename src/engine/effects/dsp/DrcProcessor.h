#pragma once

#include "engine/effects/dsp/DRC.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace PlimoPlayer {

/// Feeds a voice to a `DRC`: the left channel of a stereo stream, or a mono
/// stream, is collected until more than the look-ahead waits, then
/// compressed; the result goes to both channels of a stereo stream. Input
/// is taken in pieces of at most `maxInput` samples of that channel, so any
/// block size fits.
/// Thread contract: none; its owner serialises the calls.
class DrcProcessor {
public:
    DrcProcessor() = default;

    /// Builds a new compressor (2:1 above -20 dB) and empties the input;
    /// false for channel counts other than 1 or 2, or without memory.
    bool init(int sampleRate, int channels, int maxInput);
    /// Takes `samples` interleaved samples and writes the output samples to
    /// `output` from its start, growing it when they do not fit; returns
    /// their count (0 before `init`).
    int process(const int16_t* in, int samples, std::vector<int16_t>& output);

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int lookahead() const { return lookahead_; }
    /// Null before `init`.
    const DRC* drc() const { return drc_.get(); }
    int fill() const { return fill_; }

private:
    int sampleRate_ = 0;
    int channels_ = 0;
    int lookahead_ = 0;
    std::unique_ptr<DRC> drc_;
    std::vector<int16_t> pending_;
    int fill_ = 0;
    int maxInput_ = 0;
};

}  // namespace PlimoPlayer
