#pragma once

#include "engine/effects/dsp/AutoPan.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace PlimoPlayer {

/// Two auto-panned voices on a stage, of which a schedule lets one at a
/// time through. The schedule is a run of four-int32 segments whose first
/// int32 is the position the segment starts at (the other three are not
/// read); even segments belong to voice 1, odd ones to voice 2, and the
/// last has no end. Positions are expected to grow: the search resumes at
/// the last active segment.
/// Thread contract: none; its owner serialises the calls.
class StageVoices {
public:
    /// Null when the panners cannot be had.
    static std::unique_ptr<StageVoices> create(int sampleRate);

    /// An empty schedule lets both voices through. Keeps the resume index.
    void setSchedule(std::vector<int32_t> schedule) { schedule_ = std::move(schedule); }
    void restart() { resumeIndex_ = 0; }

    /// Each voice is `count` samples, panned as left/right pairs in place.
    /// The voice the schedule lets through at `position` is copied to its
    /// output, the other output is silenced; with no schedule both voices
    /// pass to their outputs.
    void process(int16_t* voice1, int16_t* voice2, int count, int position, int16_t* out1, int16_t* out2);

    const AutoPan& pan1() const { return *pan1_; }
    const AutoPan& pan2() const { return *pan2_; }
    int resumeIndex() const { return resumeIndex_; }
    const std::vector<int32_t>& schedule() const { return schedule_; }

private:
    StageVoices(std::unique_ptr<AutoPan> pan1, std::unique_ptr<AutoPan> pan2);

    int segmentCount() const { return int((schedule_.size() + 3) / 4); }
    int segmentStart(int segment) const { return schedule_[size_t(segment) * 4]; }

    std::unique_ptr<AutoPan> pan1_;
    std::unique_ptr<AutoPan> pan2_;
    int resumeIndex_ = 0;
    std::vector<int32_t> schedule_;
};

}  // namespace PlimoPlayer
