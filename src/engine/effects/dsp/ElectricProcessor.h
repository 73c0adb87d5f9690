#pragma once

#include "engine/effects/dsp/BlockTransposer.h"
#include "engine/effects/dsp/NoteSnapper.h"
#include "engine/effects/dsp/PitchTracker.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace PlimoPlayer {

/// Retunes the first channel of a voice to the nearest semitone one
/// segment behind: while segment k is written and its blocks' pitches are
/// tracked and snapped, segment k - 1 is played with each block resampled
/// by the ratio found for it. The result goes to every channel. With the
/// correction off the segments still alternate, so the delay is the same.
/// Counts are interleaved samples unless named frames or blocks.
/// Thread contract: none; its owner serialises the calls.
class ElectricProcessor {
public:
    /// Builds the tracker, transposer and snapper for the format; the
    /// correction is off. Throws std::bad_alloc, or std::invalid_argument
    /// for a rate or channel count that is not positive.
    void configure(int sampleRate, int channels);
    /// Two segments of `n` samples; `n` is a multiple of the block length.
    void allocateSegments(int n);
    /// Back to collecting the first segment, keeping the correction switch.
    void reset();
    /// Turns the correction on; blocks of the segment being played keep
    /// their pitch, those written from now on are retuned.
    void startCorrection();
    void stopCorrection() { correction_ = false; }

    /// Takes whole frames of input. While the first segment is collected
    /// nothing comes out; from the block that completes it on, the played
    /// segment comes out as in `process`. Returns whether the first
    /// segment is complete.
    bool analyse(const int16_t* samples, int count, int16_t* out, int* outCount);
    /// Takes whole frames of input and writes the played blocks to `out`,
    /// which holds `maxOutput(count)` samples.
    void process(const int16_t* samples, int count, int16_t* out, int* outCount);
    /// At the end of the stream: writes one more block of what is still
    /// owed (at most `maxOutput` of one block of frames) and returns its
    /// sample count, 0 when everything has been played.
    int drain(int16_t* out);

    /// The most samples `process` or `analyse` writes for `count` input
    /// samples, a partial block left from before included.
    int maxOutput(int count) const;

    int blockLength() const { return blockLength_; }
    int blocksFactor() const { return blocksFactor_; }
    int segmentLength() const { return segmentLength_; }
    int position() const { return position_; }
    bool segmentAnalysed() const { return segmentAnalysed_; }
    bool correction() const { return correction_; }
    /// Bytes of the two segments.
    size_t segmentBytes() const { return 2 * segments_[0].size() * sizeof(int16_t); }

private:
    const int16_t* writeSegment() const { return segments_[writeIndex_].data(); }
    const int16_t* readSegment() const { return segments_[1 - writeIndex_].data(); }
    void take(const int16_t* samples, int count, int16_t* out, int* outCount);
    void collectStep();
    int playStep(int16_t* out);
    void track();
    int emit(const int16_t* block, int n, int16_t* out) const;
    void finishSegment();
    void swap();

    int sampleRate_ = 0;
    int channels_ = 0;
    int blocksFactor_ = 0;
    int blockLength_ = 0;
    std::array<std::vector<int16_t>, 2> segments_;
    int writeIndex_ = 0;
    int position_ = 0;
    bool segmentAnalysed_ = false;
    int segmentLength_ = 0;
    int remaining_ = 0;
    bool firstDrain_ = true;
    std::unique_ptr<PitchTracker> tracker_;
    std::unique_ptr<BlockTransposer> transposer_;
    std::unique_ptr<NoteSnapper> snapper_;
    std::vector<int16_t> inBlock_;
    int inFill_ = 0;
    std::vector<int16_t> outBlock_;
    std::vector<double> pitches_;
    bool correction_ = false;
};

}  // namespace PlimoPlayer
