/*
 * Checks how a line of per-block pitches becomes one correction ratio per block. Each table entry
 * spells a line as runs of equal pitch with the frequency they should land on; one helper expands
 * it to the pitches fed in, another to the ratios expected back. The same table goes through fresh
 * snappers in one call and through a reused snapper block by block, so the result may depend
 * neither on call sizes nor on what came before a reset.
 */
#include "engine/effects/dsp/NoteSnapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace PlimoPlayer {
namespace {

// Note n (1 = A at 110 Hz) of the octave above 110 Hz.
double noteHz(int note) { return 110.0 * std::pow(2.0, (note - 1) / 12.0); }

// The octave-folded pitch the snapper works on.
double foldedHz(double pitch) {
    while (pitch > 110.0 * std::pow(2.0, 11.5 / 12.0)) pitch /= 2.0;
    // 440 Hz is halved to 220, still over the 213.74 Hz border, and then to 110. Pitches below 110
    // Hz are not raised.
    return pitch;
}

struct Held {
    double pitch;  // Hz, 0 for unvoiced
    int count;
    double target;  // Hz the block is moved to, 0 to leave it as it is
};

struct SnapCase {
    std::string name;
    std::vector<Held> line;
};

std::vector<double> pitchesOf(const SnapCase& c) {
    std::vector<double> pitches;
    for (const Held& h : c.line) pitches.insert(pitches.end(), h.count, h.pitch);
    return pitches;
}

std::vector<double> ratiosOf(const SnapCase& c) {
    std::vector<double> ratios;
    // The ratio is taken from the folded pitch: 230 Hz moved to A# is 116.54 / 115 = 1.0134, not
    // 116.54 / 230. A zero target gives exactly 1, which also avoids dividing by an unvoiced pitch
    // of 0.
    for (const Held& h : c.line)
        ratios.insert(ratios.end(), h.count, h.target == 0.0 ? 1.0 : h.target / foldedHz(h.pitch));
    return ratios;
}

void expectRatios(std::span<const float> got, const std::vector<double>& want, const std::string& name) {
    // The sizes must match before the loop indexes got. ASSERT leaves only this helper, so the
    // caller goes on with its next case.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << name << ", block " << k;
}

std::vector<Held> alternating(int runs, double low, double high, double lowTarget, double highTarget) {
    std::vector<Held> line;
    for (int i = 0; i < runs; ++i) line.push_back(i % 2 == 0 ? Held{low, 1, lowTarget} : Held{high, 1, highTarget});
    return line;
}

std::vector<SnapCase> snapCases() {
    // The border between A and A# is 113.22 Hz, so 115 Hz goes to A# and 111 Hz alone would go to
    // A. The 100-run case expects smoothing to carry 111 Hz up to A# as well; with one run more,
    // each block goes to its nearest note.
    const double a = noteHz(1), aSharp = noteHz(2), b = noteHz(3), d = noteHz(6), gSharp = noteHz(12);
    return {
        {"steady 115 Hz goes to A#", {{115.0, 8, aSharp}}},
        {"440 Hz folds onto A", {{440.0, 8, a}}},
        {"230 Hz folds to 115 Hz and goes to A#", {{230.0, 8, aSharp}}},
        {"one wrong B among As", {{a, 6, a}, {b, 1, a}, {a, 5, a}}},
        {"unvoiced only", {{0.0, 5, 0.0}}},
        {"a run starting unvoiced", {{0.0, 3, 0.0}, {115.0, 6, aSharp}}},
        {"pitches out of range", {{100.0, 3, 0.0}, {900.0, 3, 0.0}, {106.0, 2, 0.0}}},
        {"a run of 1024 values is snapped", {{115.0, 1024, aSharp}}},
        {"a run of 1025 values is left alone", {{115.0, 1025, 0.0}}},
        {"runs end at unvoiced blocks", {{a, 6, a}, {0.0, 1, 0.0}, {b, 1, b}, {0.0, 1, 0.0}, {a, 6, a}}},
        {"a slide A, A#, B moves the reference up", {{a, 5, a}, {aSharp, 2, aSharp}, {b, 5, b}}},
        {"a slide G#, A, A# across the wrap", {{gSharp, 5, gSharp}, {2 * a, 2, a}, {2 * aSharp, 5, aSharp}}},
        {"a leap of five semitones starts a new stretch", {{a, 6, a}, {d, 2, d}}},
        {"a short rise held longest takes the stretch", {{a, 2, aSharp}, {aSharp, 3, aSharp}, {a, 2, aSharp}}},
        {"a short peak not held longest stays", {{a, 3, a}, {aSharp, 1, aSharp}, {a, 3, a}}},
        {"two above after a below cuts at the below", {{a, 5, a}, {gSharp, 1, 2 * a}, {a, 1, b}, {b, 5, b}}},
        {"100 runs are smoothed", alternating(100, 111.0, 117.0, aSharp, aSharp)},
        {"101 runs are left as sung", alternating(101, 111.0, 117.0, a, aSharp)},
    };
}

TEST(NoteSnapper, TableHoldsNotesBordersAndLimit) {
    const auto& t = NoteSnapper::table();
    EXPECT_NEAR(t[0], 110.0, 0.005);
    EXPECT_NEAR(t[11], 207.65, 0.005);
    EXPECT_NEAR(t[12], 106.87, 0.005);
    EXPECT_NEAR(t[24], 213.74, 0.005);
    EXPECT_NEAR(t[25], 854.95, 0.005);
    // For i = 0 this is 106.87 * 113.22 = 110 * 110, so midway is meant in semitones, not in Hz.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(t[12 + i] * t[13 + i], t[i] * t[i], 1e-9) << "borders lie midway";
}

TEST(NoteSnapper, SnapsEachLineToItsNotes) {
    for (const SnapCase& c : snapCases()) {
        NoteSnapper snapper(44100, 2);
        const std::vector<double> pitches = pitchesOf(c);
        snapper.accumulate(pitches.data(), static_cast<int>(pitches.size()));
        expectRatios(snapper.collect(), ratiosOf(c), c.name);
    }
}

TEST(NoteSnapper, BlocksFedOneByOneSnapAsOneCall) {
    NoteSnapper snapper(44100, 2);
    for (const SnapCase& c : snapCases()) {
        // Collecting does not use up the pitches, so without the reset the next case would be
        // appended to this one.
        snapper.reset();
        for (const double pitch : pitchesOf(c)) snapper.accumulate(&pitch, 1);
        expectRatios(snapper.collect(), ratiosOf(c), c.name + " (one by one)");
        // A second collect has to give the same ratios, so collecting may not alter the values
        // held.
        expectRatios(snapper.collect(), ratiosOf(c), c.name + " (collected again)");
    }
}

TEST(NoteSnapper, GrowsPastItsFirstValuesAndResets) {
    NoteSnapper snapper(44100, 2);
    std::vector<double> pitches;
    // Voiced runs of 20 blocks stay far under the 1024-value limit, so each is snapped by 116.54 /
    // 115 = 1.0134, while the zeros keep a ratio of 1.
    for (int i = 0; i < 20000; ++i) pitches.push_back(i % 40 < 20 ? 115.0 : 0.0);
    snapper.accumulate(pitches.data(), static_cast<int>(pitches.size()));
    const std::span<const float> ratios = snapper.collect();
    ASSERT_EQ(ratios.size(), pitches.size());
    for (std::size_t k = 0; k < ratios.size(); ++k) {
        EXPECT_NEAR(ratios[k], pitches[k] == 0.0 ? 1.0 : noteHz(2) / 115.0, 1e-5) << "block " << k;
    }
    snapper.reset();
    EXPECT_EQ(snapper.total(), 0);
    EXPECT_TRUE(snapper.collect().empty());
}

}  // namespace
}  // namespace PlimoPlayer
