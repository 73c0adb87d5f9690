/*
 * Computes, for a series of pitch values, the ratios that move each onto a note of the twelve-tone
 * scale. accumulate folds pitches into one octave and splits them into voiced and unvoiced runs;
 * when a run ends, its pitches in values_ are overwritten by ratios. A voiced run is cut into
 * stretches of neighbouring notes, and smooth removes wobbles from each before the ratios are
 * taken. collect closes the run still open, so it must come before the values are read, and reset
 * starts a new series.
 */
#include "engine/effects/dsp/NoteSnapper.h"

#include <algorithm>
#include <cmath>

namespace PlimoPlayer {

namespace {

constexpr int kNoteCount = 12;
constexpr int kBorders = 12;  // table index of the border below note 1
constexpr int kUpperLimit = 25;
constexpr int kStableLength = 4;  // runs longer than this are held notes
constexpr int kShortEnd = 4;      // a head or tail this short joins its held note
constexpr int kShortGap = 10;     // a gap shorter than this between equal held notes joins them

// Three parts share the array: note n at index n - 1, the 13 borders half a semitone around the
// notes, and the upper limit, which is four times the top border.
std::array<double, NoteSnapper::kTableSize> makeTable() {
    std::array<double, NoteSnapper::kTableSize> t{};
    for (int i = 0; i < kNoteCount; ++i) t[i] = 110.0 * std::pow(2.0, i / 12.0);
    for (int i = 0; i <= kNoteCount; ++i) t[kBorders + i] = 110.0 * std::pow(2.0, (i - 0.5) / 12.0);
    t[kUpperLimit] = 110.0 * std::pow(2.0, 2.9583333333333335);
    return t;
}

int noteUp(int note) { return note == kNoteCount ? 1 : note + 1; }
int noteDown(int note) { return note == 1 ? kNoteCount : note - 1; }

// Near the ends of the scale notes are compared on a circle: around A the
// G# below counts as lowest, around G# the A above counts as highest.
int circular(int note, int reference) {
    return reference == kNoteCount ? (note + 10) % kNoteCount + 1 : note % kNoteCount + 1;
}

double averaged(int note, int reference) {
    return (reference == 1 || reference == kNoteCount) ? circular(note, reference) : note;
}

// Undoes the shift of averaged. Around note 1, equal shares of 12 and 1 count as 1 and 2, average
// 1.5 and give note 1; a plain mean would be 6.5.
int noteNear(double average, int reference) {
    if (reference == 1) return average < 1.5 ? kNoteCount : (average >= 2.5 ? 2 : 1);
    if (reference == kNoteCount) return average < 10.5 ? 11 : (average >= 11.5 ? 1 : kNoteCount);
    if (average < reference - 0.5) return reference - 1;
    return average >= reference + 0.5 ? reference + 1 : reference;
}

}  // namespace

const std::array<double, NoteSnapper::kTableSize>& NoteSnapper::table() {
    static const std::array<double, kTableSize> values = makeTable();
    return values;
}

NoteSnapper::NoteSnapper(int sampleRate, int channels)
    : sampleRate_(sampleRate), channels_(channels), values_(kGrowth) {
    stable_.reserve(kMaxNoteRuns);
}

// Takes the first note whose upper border reaches the value: 200 Hz lies below the border of note
// 11, whose pitch is 196 Hz.
int NoteSnapper::noteOf(double value) {
    const auto& t = table();
    for (int j = 1; j <= kNoteCount; ++j) {
        if (t[kBorders + j] >= value) return j;
    }
    // Folded pitches reach past the top border only by rounding.
    return kNoteCount;
}

void NoteSnapper::accumulate(const double* pitches, int n) {
    if (n <= 0 || pitches == nullptr) return;
    if (total_ + n > static_cast<int>(values_.size())) {
        values_.resize((total_ + n + kGrowth - 1) / kGrowth * kGrowth);
    }
    const auto& t = table();
    const double top = t[kBorders + kNoteCount];
    for (int i = 0; i < n; ++i) {
        const int index = total_ + i;
        const double p = pitches[i];
        double v = 0.0;
        // Folds by octaves to at most the top border, about 213.7 Hz: 300 becomes 150 and 440
        // becomes 110. Pitches outside the limits become 0 and count as unvoiced.
        if (p >= t[kBorders] && p <= t[kUpperLimit]) v = p > 2.0 * top ? p / 4.0 : (p > top ? p / 2.0 : p);
        values_[index] = static_cast<float>(v);

        const bool voiced = v >= 1e-6;
        // A run is closed by the first value of the other kind, so it may span several calls. The
        // -1 set by reset matches neither test, so the first value of a series closes nothing.
        if (!voiced && previous_ > 0.0f) {
            snapRun(runStart_, index - 1);
            runStart_ = index;
        } else if (voiced && previous_ == 0.0f) {
            unitRatios(runStart_, index - 1);
            runStart_ = index;
        }
        runEnd_ = index;
        previous_ = static_cast<float>(v);
    }
    total_ += n;
}

std::span<const float> NoteSnapper::collect() {
    if (runStart_ < total_) {
        if (previous_ > 0.0f) {
            snapRun(runStart_, runEnd_);
        } else {
            unitRatios(runStart_, runEnd_);
        }
        // Marks everything as converted; a second collect would otherwise take ratios for pitches.
        // The returned span points into values_, which a later accumulate may move.
        runStart_ = total_;
    }
    return {values_.data(), static_cast<std::size_t>(total_)};
}

void NoteSnapper::reset() {
    runStart_ = 0;
    runEnd_ = 0;
    previous_ = -1.0f;
    total_ = 0;
}

// An unvoiced run holds only zeros: its blocks pass unchanged.
void NoteSnapper::unitRatios(int start, int end) {
    std::fill(values_.begin() + start, values_.begin() + end + 1, 1.0f);
}

void NoteSnapper::snapRun(int start, int end) {
    const int length = end - start + 1;
    // A run beyond the working limit keeps its pitch, with ratios of 1.
    if (length > kMaxRunValues) {
        unitRatios(start, end);
        return;
    }
    for (int k = 0; k < length; ++k) notes_[k] = static_cast<int16_t>(noteOf(values_[start + k]));

    int first = 0;
    int reference = notes_[0];
    int same = 1;
    int above = 0;
    int below = 0;
    const auto restartAt = [&](int position) {
        first = position;
        reference = notes_[position];
        same = 1;
        above = 0;
        below = 0;
    };
    // Closes the stretch with the last earlier position holding `note`, or
    // before the current one when there is none.
    const auto cutAfterLast = [&](int note, int current) {
        int cut = current - 1;
        for (int p = current - 1; p >= first; --p) {
            if (notes_[p] == note) {
                cut = p;
                break;
            }
        }
        smooth(first, cut, reference);
        restartAt(cut + 1);
    };
    // A stretch covers at most the reference and its two neighbours while these counts decide;
    // differences of 11 and 10 are steps of one and two across the 12 to 1 seam.
    for (int k = 1; k < length; ++k) {
        const int d = notes_[k] - reference;
        if (d == 0) {
            ++same;
        } else if (d == 1 || d == -11) {
            ++above;
        } else if (d == -1 || d == 11) {
            ++below;
        } else if ((d == 2 || d == -10) && below == 0) {
            // With nothing below the reference, the three-note range can slide up instead of
            // ending: after 5 5 6, a 7 makes 6 the reference, with two below, one same and one
            // above.
            reference = noteUp(reference);
            below = same;
            same = above;
            above = 1;
        } else if ((d == -2 || d == 10) && above == 0) {
            reference = noteDown(reference);
            above = same;
            same = below;
            below = 1;
        } else if (d == 2 || d == -10) {
            // Here the range would reach four notes. In 5 4 5 7 the stretch ends at the 4, and the
            // next begins with the second 5.
            cutAfterLast(noteDown(reference), k);
        } else if (d == -2 || d == 10) {
            cutAfterLast(noteUp(reference), k);
        } else {
            // A leap: the new note begins the next stretch rather than
            // ending the old one.
            smooth(first, k - 1, reference);
            restartAt(k);
        }
    }
    smooth(first, length - 1, reference);

    const auto& t = table();
    for (int k = 0; k < length; ++k) {
        double b = values_[start + k];
        const int snapped = notes_[k];
        const int d = snapped - noteOf(b);
        // The note was moved across the octave seam, so the sung pitch follows it. For 212 Hz,
        // note 12, snapped to note 1, 212 is halved and the ratio is 110 / 106 = 1.04 rather than
        // 0.52, nearly an octave down.
        if (d > 9) b *= 2.0;
        if (d < -9) b /= 2.0;
        values_[start + k] = static_cast<float>(t[snapped - 1] / b);
    }
}

// Works on runs of equal notes. Held runs keep their note and the short ones between them are
// overwritten; decisions read the run arrays, so filling notes_ does not influence later ones.
void NoteSnapper::smooth(int first, int last, int reference) {
    int runs = 0;
    for (int k = first; k <= last; ++k) {
        if (runs > 0 && notes_[k] == runNote_[runs - 1]) {
            ++runLength_[runs - 1];
            continue;
        }
        // Too restless to tell held notes from wobbles: left as sung.
        if (runs == kMaxNoteRuns) return;
        runNote_[runs] = notes_[k];
        runLength_[runs] = 1;
        runFirst_[runs] = k;
        ++runs;
    }
    if (runs == 0) return;

    stable_.clear();
    for (int i = 0; i < runs; ++i) {
        if (runLength_[i] > kStableLength) stable_.push_back(i);
    }

    // Without a held note, a dip between higher neighbours counts as wobble and is averaged. A
    // stretch without a dip is flattened to its highest note only if no run is longer than that
    // one; otherwise it stays as it is.
    if (stable_.empty()) {
        bool dip = false;
        for (int i = 1; i + 1 < runs; ++i) {
            const int here = circular(runNote_[i], reference);
            if (here < circular(runNote_[i - 1], reference) && circular(runNote_[i + 1], reference) > here) dip = true;
        }
        int highest = 0;
        for (int i = 1; i < runs; ++i) {
            if (circular(runNote_[i], reference) > circular(runNote_[highest], reference)) highest = i;
        }
        const bool longest = std::all_of(runLength_.begin(), runLength_.begin() + runs,
                                         [&](int length) { return runLength_[highest] >= length; });
        if (!dip && longest) {
            fill(0, runs - 1, runNote_[highest]);
        } else if (dip) {
            fill(0, runs - 1, averageNote(0, runs - 1, reference));
        }
        return;
    }

    const auto spanLength = [&](int firstRun, int lastRun) {
        return runFirst_[lastRun] + runLength_[lastRun] - runFirst_[firstRun];
    };
    const int head = stable_.front();
    if (head > 0) {
        fill(0, head - 1, spanLength(0, head - 1) <= kShortEnd ? runNote_[head] : averageNote(0, head - 1, reference));
    }
    for (std::size_t s = 0; s + 1 < stable_.size(); ++s) {
        const int left = stable_[s];
        const int right = stable_[s + 1];
        // Adjacent held runs have nothing between them, and averaging an empty range would divide
        // by zero.
        if (right == left + 1) continue;
        // Six values of note 5, two of 6 and six of 5 become one held 5; between different notes,
        // or over ten values or more, the gap gets its own average.
        const bool join = runNote_[left] == runNote_[right] && spanLength(left + 1, right - 1) < kShortGap;
        fill(left + 1, right - 1, join ? runNote_[left] : averageNote(left + 1, right - 1, reference));
    }
    const int tail = stable_.back();
    if (tail < runs - 1) {
        fill(tail + 1, runs - 1,
             spanLength(tail + 1, runs - 1) <= kShortEnd ? runNote_[tail] : averageNote(tail + 1, runs - 1, reference));
    }
}

int NoteSnapper::averageNote(int firstRun, int lastRun, int reference) const {
    double sum = 0.0;
    int weight = 0;
    for (int i = firstRun; i <= lastRun; ++i) {
        // Single-value runs are ignored as long as a longer one exists; if all are single, they
        // count equally below.
        if (runLength_[i] > 1) {
            sum += averaged(runNote_[i], reference) * runLength_[i];
            weight += runLength_[i];
        }
    }
    if (weight == 0) {
        for (int i = firstRun; i <= lastRun; ++i) {
            sum += averaged(runNote_[i], reference);
            ++weight;
        }
    }
    return noteNear(sum / weight, reference);
}

// Takes run indices, not positions, and covers both end runs entirely.
void NoteSnapper::fill(int firstRun, int lastRun, int note) {
    const int from = runFirst_[firstRun];
    const int to = runFirst_[lastRun] + runLength_[lastRun];
    std::fill(notes_.begin() + from, notes_.begin() + to, static_cast<int16_t>(note));
}

}  // namespace PlimoPlayer
