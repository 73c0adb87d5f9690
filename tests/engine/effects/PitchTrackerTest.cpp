/*
 * Runs synthetic tones and voice-like signals through the pitch tracker and compares the pitches
 * with the known frequency, with a NumPy model or with another run of the tracker. The two
 * trackedPitches helpers feed samples in calls of a chosen size and gather the pitches; the
 * tracker keeps state between calls, so one overload continues an existing tracker and the other
 * makes a fresh one. The tests cover when a pitch is due, channel choice, flushing, the energy
 * gate, refused input and accuracy. The last one also passes the pitches on to the snapper,
 * checking both stages together.
 */
#include "engine/effects/dsp/PitchTracker.h"

#include "engine/effects/dsp/NoteSnapper.h"

#include "PitchSignal.h"
#include "Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace PlimoPlayer {
namespace {

// Feeds interleaved samples in calls of `block` and gathers every pitch.
std::vector<double> trackedPitches(PitchTracker& tracker, const test::Pcm& pcm, int block) {
    std::vector<double> all;
    // The buffer is sized once for the largest call and reused, so the pitches are copied out
    // before the next call overwrites them.
    std::vector<double> pitches(PitchTracker::maxPitches(block));
    for (std::size_t offset = 0; offset < pcm.size(); offset += block) {
        const int n = std::min<int>(block, static_cast<int>(pcm.size() - offset));
        int count = -1;
        EXPECT_EQ(tracker.analyse(pcm.data() + offset, n, pitches.data(), &count), 0);
        // A call may yield no pitch or several. The clamp turns a count still at -1 after a
        // refused call into an empty range instead of a backward one.
        all.insert(all.end(), pitches.begin(), pitches.begin() + std::max(count, 0));
    }
    return all;
}

std::vector<double> trackedPitches(int rate, int channels, const test::Pcm& pcm, int block) {
    PitchTracker tracker(rate, channels, block);
    return trackedPitches(tracker, pcm, block);
}

TEST(PitchTracker, DecimationAndPitchCountFollowTheRate) {
    struct Case {
        int rate;
        int channels;
        int decimation;
        int oneShort;  // interleaved samples that fall one decimated sample short of a frame
        int exact;
    };
    // The cases sit on both sides of 32000 and 15000 Hz, where the decimation changes from 4 to 2
    // and from 2 to 1. One pitch is due per 256 decimated samples: 256 * 4 = 1024 samples at 44100
    // Hz mono, and twice as many interleaved values in stereo.
    const std::vector<Case> cases = {
        {44100, 1, 4, 1023, 1024}, {32000, 1, 4, 1023, 1024}, {31999, 1, 2, 511, 512},
        {22050, 1, 2, 511, 512},   {15000, 1, 2, 511, 512},   {14999, 1, 1, 255, 256},
        {12000, 1, 1, 255, 256},   {44100, 2, 4, 2046, 2048}, {12000, 2, 1, 510, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", channels " + std::to_string(c.channels));
        EXPECT_EQ(PitchTracker::decimationFor(c.rate), c.decimation);
        const test::Pcm tone = test::sine(c.rate, c.channels, c.exact / c.channels, 220.0, 8000.0);
        // The short input gets a tracker of its own, since its pending samples would complete the
        // next frame too early.
        PitchTracker shortTracker(c.rate, c.channels, 4096);
        EXPECT_TRUE(trackedPitches(shortTracker, test::Pcm(tone.begin(), tone.begin() + c.oneShort), 4096).empty());
        PitchTracker tracker(c.rate, c.channels, 4096);
        EXPECT_EQ(tracker.decimation(), c.decimation);
        EXPECT_EQ(tracker.yin().sampleRate(), c.rate / c.decimation);
        EXPECT_EQ(trackedPitches(tracker, tone, 4096).size(), 1u);
    }
}

TEST(PitchTracker, StereoFollowsTheSecondChannelWhateverTheCallSizes) {
    test::Pcm pcm = test::sine(44100, 2, 44100, 220.0, 8000.0);
    test::silence(pcm, 2, 0);
    const std::vector<double> whole = trackedPitches(44100, 2, pcm, 2048);
    // 44100 frames / 1024 = 43.07, so 43 pitches are due and the rest stays pending.
    ASSERT_EQ(whole.size(), 43u);
    for (std::size_t k = 1; k < whole.size(); ++k) EXPECT_NEAR(test::cents(whole[k], 220.0), 0.0, 25.0);
    // Odd calls shift the channel alignment from call to call; a call over
    // the maximum input is taken in pieces.
    for (const int block : {1023, 333, 7, 5000}) {
        PitchTracker tracker(44100, 2, 2048);
        // The doubles are compared exactly, so no pitch may depend on where the calls were cut.
        EXPECT_EQ(trackedPitches(tracker, pcm, block), whole) << "calls of " << block;
    }
    test::Pcm leftOnly = test::sine(44100, 2, 44100, 220.0, 8000.0);
    test::silence(leftOnly, 2, 1);
    // The same tone on the left alone has to read as unvoiced, which shows that the channels are
    // not mixed.
    for (const double pitch : trackedPitches(44100, 2, leftOnly, 2048)) EXPECT_EQ(pitch, 0.0);
}

TEST(PitchTracker, FlushForgetsTheDecimatorAndTheAlignment) {
    const test::Pcm tone = test::sine(44100, 2, 8192, 311.0, 9000.0);
    test::Pcm rightOnly = test::sine(44100, 2, 8192, 247.0, 9000.0);
    test::silence(rightOnly, 2, 0);
    const std::vector<double> fresh = trackedPitches(44100, 2, rightOnly, 2048);

    PitchTracker tracker(44100, 2, 4096);
    // Whole frames and one stray left sample: nothing stays pending but
    // the filter history and the odd alignment.
    trackedPitches(tracker, test::Pcm(tone.begin(), tone.begin() + 4097), 4097);
    // Had the odd alignment survived, the silent left samples fed next would be taken for the
    // right channel. Leftover filter history would disturb the first pitches.
    tracker.flush();
    EXPECT_EQ(trackedPitches(tracker, rightOnly, 2048), fresh);
}

TEST(PitchTracker, EnergyGateLiesNearMinus38Dbfs) {
    for (const auto& [dbfs, voiced] : std::vector<std::pair<double, bool>>{{-30.0, true}, {-45.0, false}}) {
        // -30 dBFS is a peak of about 1036 and -45 dBFS one of about 184, on either side of the
        // gate.
        const test::Pcm tone = test::sine(44100, 1, 44100, 220.0, 32767.0 * std::pow(10.0, dbfs / 20.0));
        const std::vector<double> pitches = trackedPitches(44100, 1, tone, 1024);
        ASSERT_EQ(pitches.size(), 43u);
        for (std::size_t k = 1; k < pitches.size(); ++k) {
            if (voiced) {
                EXPECT_NEAR(test::cents(pitches[k], 220.0), 0.0, 25.0) << dbfs << " dBFS, frame " << k;
            } else {
                EXPECT_EQ(pitches[k], 0.0) << dbfs << " dBFS, frame " << k;
            }
        }
    }
}

TEST(PitchTracker, RefusesBadFormatsAndCalls) {
    EXPECT_THROW(PitchTracker(0, 1, 1024), std::invalid_argument);
    EXPECT_THROW(PitchTracker(44100, 3, 1024), std::invalid_argument);
    EXPECT_THROW(PitchTracker(44100, 1, 0), std::invalid_argument);
    PitchTracker tracker(44100, 1, 1024);
    std::vector<double> pitches(4);
    // 7 is a count that none of these calls would produce, so finding it again shows that refused
    // calls leave the output alone.
    int count = 7;
    const test::Pcm tone = test::sine(44100, 1, 1024, 220.0, 8000.0);
    EXPECT_EQ(tracker.analyse(tone.data(), -1, pitches.data(), &count), -1);
    EXPECT_EQ(tracker.analyse(nullptr, 1024, pitches.data(), &count), -1);
    EXPECT_EQ(tracker.analyse(tone.data(), 1024, nullptr, &count), -1);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(tracker.analyse(tone.data(), 1024, pitches.data(), &count), 0);
    EXPECT_EQ(count, 1) << "refused calls took nothing";
}

// Known signals through the tracker in the blocks the audio output uses.
struct RealSignalCase {
    std::string name;
    test::PitchSignalRecipe recipe;
    double toleranceCents;  // from the signal's frequency
};

std::vector<RealSignalCase> realSignalCases() {
    std::vector<RealSignalCase> cases;
    for (const int rate : {44100, 22050, 48000}) {
        const int block = 1024 * 4 / PitchTracker::decimationFor(rate);
        // The zero-padded frame biases pure tones upward, most at the low
        // end: the floating-point model itself reaches +25.3 cents at 150 Hz.
        const bool mainRate = rate == 44100;
        for (const double f : mainRate ? std::vector<double>{150.0, 220.0, 440.0, 1000.0, 2000.0}
                                       : std::vector<double>{150.0, 1000.0, 2000.0}) {
            test::PitchSignalRecipe sine;
            sine.rate = rate;
            sine.block = block;
            sine.notes = {{f, 1.0}};
            cases.push_back(
                {"sine " + std::to_string(f) + " Hz at " + std::to_string(rate), sine, f < 200.0 ? 30.0 : 25.0});
        }
        for (const double f :
             mainRate ? std::vector<double>{120.0, 196.0, 523.0, 1000.0} : std::vector<double>{120.0, 523.0}) {
            test::PitchSignalRecipe voice;
            voice.rate = rate;
            voice.harmonics = 8;
            voice.block = block;
            voice.notes = {{f, 1.0}};
            cases.push_back({"voice " + std::to_string(f) + " Hz at " + std::to_string(rate), voice, 10.0});
        }
    }
    return cases;
}

// Every frame against the floating-point model of the same chain, and
// every voiced frame against the signal's own frequency.
void expectTracksLikeTheModel(const std::vector<double>& pitches, const std::vector<double>& model, double frequency,
                              double toleranceCents) {
    ASSERT_EQ(pitches.size(), model.size());
    int disagreements = 0;
    for (std::size_t k = 1; k < pitches.size(); ++k) {
        // A pitch of 0 means unvoiced. A frame voiced on one side only is counted and skipped,
        // because the distance in cents to or from 0 is not finite.
        if ((pitches[k] > 0.0) != (model[k] > 0.0)) {
            ++disagreements;
            continue;
        }
        // The model is unvoiced here too. Silence on both sides passes, so callers that need
        // voiced frames count the zeros themselves.
        if (pitches[k] == 0.0) continue;
        EXPECT_NEAR(test::cents(pitches[k], model[k]), 0.0, 3.0) << "frame " << k << " against the model";
        EXPECT_NEAR(test::cents(pitches[k], frequency), 0.0, toleranceCents) << "frame " << k;
    }
    EXPECT_LE(disagreements, 1) << "voicing differs from the model's";
}

TEST(PitchTracker, SteadyTonesComeOutAtTheirFrequency) {
    for (const RealSignalCase& c : realSignalCases()) {
        SCOPED_TRACE(c.name);
        const test::PitchSignal signal = test::makePitchSignal(c.recipe);
        const std::vector<double> pitches = trackedPitches(c.recipe.rate, 1, signal.pcm, c.recipe.block);
        ASSERT_GE(pitches.size(), 20u);
        expectTracksLikeTheModel(pitches, signal.modelPitches, c.recipe.notes[0].first, c.toleranceCents);
        // The 120 Hz voices are exempt; their unvoiced frames are judged only against the model's
        // voicing.
        if (c.recipe.notes[0].first >= 150.0) {
            EXPECT_EQ(std::count(pitches.begin() + 1, pitches.end(), 0.0), 0)
                << "every frame after the first is voiced";
        }
    }
}

TEST(PitchTracker, VibratoIsFollowedFrameByFrame) {
    struct Vibrato {
        double frequency;
        double depthCents;
    };
    for (const Vibrato v : {Vibrato{165.0, 50.0}, Vibrato{220.0, 50.0}, Vibrato{330.0, 100.0}, Vibrato{440.0, 30.0}}) {
        SCOPED_TRACE(std::to_string(v.frequency) + " Hz +-" + std::to_string(v.depthCents) + " cents");
        test::PitchSignalRecipe recipe;
        recipe.harmonics = 8;
        recipe.vibratoHz = 5.5;
        recipe.vibratoCents = v.depthCents;
        recipe.notes = {{v.frequency, 2.0}};
        const test::PitchSignal signal = test::makePitchSignal(recipe);
        const std::vector<double> pitches = trackedPitches(44100, 1, signal.pcm, 1024);
        // At 44100 Hz a pitch falls due every 1024 frames, which is also the recipe's default
        // block, so pitch k is compared with the mean of block k. Two seconds give 88200 / 1024,
        // or 86 of each.
        ASSERT_EQ(pitches.size(), signal.blockMeans.size());
        for (std::size_t k = 0; k < pitches.size(); ++k) {
            ASSERT_GT(pitches[k], 0.0) << "frame " << k << " is voiced";
            EXPECT_NEAR(test::cents(pitches[k], signal.blockMeans[k]), 0.0, 15.0) << "frame " << k;
        }
    }
}

TEST(PitchTracker, FullScaleInputKeepsItsPitch) {
    struct Loud {
        std::string expression;
        double frequency;
        double toleranceCents;
    };
    // The floating-point model of the chain reads the 2005 Hz square up to
    // 1.01 % sharp: a lag near 5.5 leaves the parabola little to work with.
    const double onePercent = 1200.0 * std::log2(1.01);
    // This is about 25.8 cents, against 17.2 for one percent. At 2005 Hz the lag is 11025 / 2005 =
    // 5.5 decimated samples.
    const double squareTolerance = 1200.0 * std::log2(1.015);
    // The square waves are 1 in the first half of each period and -1 in the second. The doubled
    // backslash leaves one before each comma, so that ffmpeg reads the comma as part of the
    // expression.
    const std::vector<Loud> cases = {
        {"sin(2*PI*220*t)", 220.0, 25.0},
        {"if(lt(mod(t*220\\,1)\\,0.5)\\,1\\,-1)", 220.0, onePercent},
        {"if(lt(mod(t*1102\\,1)\\,0.5)\\,1\\,-1)", 1102.0, onePercent},
        {"if(lt(mod(t*2005\\,1)\\,0.5)\\,1\\,-1)", 2005.0, squareTolerance},
    };
    for (const Loud& c : cases) {
        SCOPED_TRACE(c.expression);
        const test::Pcm pcm = test::lavfiMono(c.expression, 44100, 1.0);
        ASSERT_GE(*std::max_element(pcm.begin(), pcm.end()), 32766) << "the fixture must be at full scale";
        const std::vector<double> pitches = trackedPitches(44100, 1, pcm, 1024);
        ASSERT_GE(pitches.size(), 40u);
        expectTracksLikeTheModel(pitches, test::trackReference(pcm, 44100), c.frequency, c.toleranceCents);
        EXPECT_EQ(std::count(pitches.begin() + 1, pitches.end(), 0.0), 0) << "every frame after the first is voiced";
    }
}

TEST(PitchTracker, SharpVibratoMelodySnapsToItsNotes) {
    // A3, B3, C#4 for 0.5 s each, sung 35 cents sharp with +-20 cents of
    // vibrato, so that the vibrato crosses the half semitone.
    struct Sung {
        double hz;
        int note;  // 1 = A
    };
    const std::vector<Sung> melody = {{220.0, 1}, {246.94, 3}, {277.18, 5}};
    // 220 Hz becomes 224.5 Hz. With the vibrato the voice swings between 15 and 55 cents sharp, so
    // at its peaks it lies nearer to the next semitone and the snapper has to hold the note across
    // them.
    const double sharp = std::pow(2.0, 35.0 / 1200.0);
    test::PitchSignalRecipe recipe;
    recipe.harmonics = 8;
    recipe.vibratoHz = 5.5;
    recipe.vibratoCents = 20.0;
    for (const Sung& s : melody) recipe.notes.push_back({s.hz * sharp, 0.5});
    const test::PitchSignal signal = test::makePitchSignal(recipe);

    const std::vector<double> pitches = trackedPitches(44100, 1, signal.pcm, 1024);
    NoteSnapper snapper(44100, 1);
    snapper.accumulate(pitches.data(), static_cast<int>(pitches.size()));
    const std::span<const float> ratios = snapper.collect();
    ASSERT_EQ(ratios.size(), pitches.size());

    const auto& notes = NoteSnapper::table();
    int checked = 0;
    for (std::size_t n = 0; n < melody.size(); ++n) {
        // The notes change at 21.5 and 43.1 blocks. Rounding first up and end down drops the
        // blocks that straddle a change, and three more go at each side. That leaves blocks 3 to
        // 17, 25 to 39 and 47 to 60, 44 in all.
        const int first = static_cast<int>(std::ceil(n * 0.5 * 44100 / 1024.0));
        const int end = static_cast<int>((n + 1) * 0.5 * 44100 / 1024.0);
        for (int k = first + 3; k < end - 3; ++k) {
            ASSERT_GT(pitches[k], 0.0) << "block " << k;
            // The ratio leads from the folded pitch to a note of the base octave, so applied to
            // the unfolded pitch it lands on the same note octaves up: 224.5 Hz * 0.98 = 220 Hz,
            // which is halved to 110 Hz because it lies above the 213.74 Hz border.
            double corrected = pitches[k] * ratios[k];
            while (corrected > notes[24]) corrected /= 2.0;
            // For B, 123.47 Hz gives 12 * log2(1.1225) = 2 semitones above A, hence note 3.
            const int note = static_cast<int>(std::lround(12.0 * std::log2(corrected / 110.0))) + 1;
            EXPECT_EQ(note, melody[n].note) << "block " << k << ", " << pitches[k] << " Hz, ratio " << ratios[k];
            EXPECT_NEAR(test::cents(corrected, notes[melody[n].note - 1]), 0.0, 1.0) << "block " << k;
            if (n == 0) {
                // Moving A down by 15 to 55 cents takes ratios of about 0.991 to 0.969. A block
                // sent up to A# instead would get a ratio above 1.
                EXPECT_GT(ratios[k], 0.955) << "block " << k;
                EXPECT_LT(ratios[k], 0.997) << "block " << k;
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 40);
}

}  // namespace
}  // namespace PlimoPlayer
