#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace PlimoPlayer {

/// Turns one pitch per block of a sung voice into a resampling ratio per
/// block that moves it onto the nearest chromatic note (A = 110 Hz, any
/// octave). Each voiced stretch has its note sequence smoothed first, so
/// that short wobbles and slides between held notes snap to a neighbouring
/// held note instead of being chased. Notes are numbered 1 (A) to 12 (G#).
/// Thread contract: none; its owner serialises the calls.
class NoteSnapper {
public:
    /// Entries 0..11 note frequencies, 12..24 the borders half a semitone
    /// below notes 0..12, 25 the highest pitch taken.
    static constexpr int kTableSize = 26;
    static constexpr int kMaxRunValues = 1024;
    static constexpr int kMaxNoteRuns = 100;
    static constexpr int kGrowth = 16384;

    static const std::array<double, kTableSize>& table();

    NoteSnapper(int sampleRate, int channels);

    /// Adds the pitches (Hz, 0 when unvoiced) of the next `n` blocks.
    void accumulate(const double* pitches, int n);
    /// Closes the open run and answers one ratio per accumulated block.
    /// The view lasts until the next `accumulate` or `reset`.
    std::span<const float> collect();
    void reset();

    int total() const { return total_; }
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }

private:
    static int noteOf(double value);
    void unitRatios(int start, int end);
    void snapRun(int start, int end);
    void smooth(int first, int last, int reference);
    int averageNote(int firstRun, int lastRun, int reference) const;
    void fill(int firstRun, int lastRun, int note);

    int sampleRate_;
    int channels_;
    std::vector<float> values_;
    std::array<int16_t, kMaxRunValues> notes_{};
    int total_ = 0;
    std::array<int16_t, kMaxNoteRuns> runNote_{};
    std::array<int, kMaxNoteRuns> runLength_{};
    std::array<int, kMaxNoteRuns> runFirst_{};
    std::vector<int> stable_;
    int runStart_ = 0;
    int runEnd_ = 0;
    float previous_ = -1.0f;
};

}  // namespace PlimoPlayer
