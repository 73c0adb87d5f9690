/*
 * Tests the pitch-correcting effect through open, setEnable and run, on generated noise and tones.
 * Input goes through feed, which cuts it into calls, gathers the output and notes how many frames
 * each call returned; the tests then judge the samples, their frequency or those counts. Output
 * runs one segment behind the input, so expected positions are written in multiples of kSegment.
 * Correction is on unless a test switches it off. Raising the pitch shortens a block in the same
 * proportion, which is why expected lengths are scaled by tone over target.
 */
#include "engine/core/Allocation.h"
#include "engine/effects/ElectricEffect.h"
#include "engine/effects/dsp/PitchTracker.h"

#include "PitchSignal.h"
#include "Signal.h"
#include "Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace PlimoPlayer {
namespace {

// Both the delay of the output and the unit in which correction takes hold, so the tests derive
// their positions from it instead of fixing frame numbers.
constexpr int kSegment = ElectricEffect::kSegmentLength;
constexpr double kASharp = 233.08;
constexpr double kA = 220.0;

// Lets the test mark the end of the stream, which nothing else sets.
class EndingElectric : public ElectricEffect {
public:
    void markEndOfStream() { mEndOfStream = true; }
};

// `frames` has one entry per run call, zeros included, so its index is the number of the call and
// its sum is the frame count of `pcm`.
struct Played {
    test::Pcm pcm;
    std::vector<int> frames;  // output frames of each call
};

// Runs frames [first, end) of `pcm` through the effect in calls of
// `callFrames` and appends what comes out.
void feed(AudioEffect& effect, const test::Pcm& pcm, int channels, int callFrames, Played& played, size_t first,
          size_t end) {
    // Three units meet here: `at` counts frames, `count` samples and run takes bytes. A stereo
    // call of 1024 frames is 2048 samples and 4096 bytes. The last call is shorter when the range
    // is no multiple of `callFrames`.
    for (size_t at = first; at < end; at += callFrames) {
        const size_t count = std::min<size_t>(callFrames, end - at) * channels;
        // A copy for each call, because run gets a writable buffer and may leave its result in it.
        test::Pcm block(pcm.begin() + at * channels, pcm.begin() + at * channels + count);
        char* out = nullptr;
        int outSize = 0;
        ASSERT_EQ(effect.run(block.data(), static_cast<int>(count * 2), &out, &outSize), 0);
        ASSERT_EQ(outSize % (2 * channels), 0);
        // A null `out` means that the result is in the input block itself; outSize is valid in
        // both cases and may be 0.
        const auto* got = out != nullptr ? reinterpret_cast<const int16_t*>(out) : block.data();
        played.pcm.insert(played.pcm.end(), got, got + outSize / 2);
        played.frames.push_back(outSize / (2 * channels));
        // A buffer handed out by run belongs to the caller, so it is released once its samples are
        // copied.
        if (out != nullptr) engineRelease(out);
    }
}

void feedAll(AudioEffect& effect, const test::Pcm& pcm, int channels, int callFrames, Played& played) {
    feed(effect, pcm, channels, callFrames, played, 0, pcm.size() / channels);
}

test::Pcm firstChannel(const test::Pcm& pcm, int channels) {
    test::Pcm mono(pcm.size() / channels);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = pcm[i * channels];
    return mono;
}

// Frequency of frames [first, end) of a mono signal by its zero crossings.
double frequency(const test::Pcm& mono, size_t first, size_t end, int rate) {
    // `end` may lie past the signal and is cut to its size, but `first` must lie inside it.
    const std::vector<float> slice(mono.begin() + first, mono.begin() + std::min(end, mono.size()));
    return test::zeroCrossingFrequency(slice, 1, 0, 0, rate);
}

// Notes are pairs of frequency in Hz and length in seconds, played in turn; a frequency of 0 gives
// silence.
test::PitchSignal sungTone(int rate, int channels, std::vector<std::pair<double, double>> notes) {
    test::PitchSignalRecipe recipe;
    recipe.rate = rate;
    recipe.channels = channels;
    recipe.dbfs = -12.0;
    recipe.harmonics = 8;
    recipe.notes = std::move(notes);
    return test::makePitchSignal(recipe);
}

double seconds(int samples, int rate) { return double(samples) / rate; }

TEST(ElectricEffect, WithoutCorrectionPlaysTheFirstChannelOneSegmentLateOnEveryChannel) {
    struct Case {
        int rate;
        int channels;
        int callFrames;
    };
    // 4410 frames are the audio output's 100 ms; 16384 mono frames are two
    // chunks; six channels get the first in all of them.
    for (const Case c : {Case{44100, 2, 1024}, Case{44100, 2, 1000}, Case{44100, 2, 4410}, Case{44100, 1, 16384},
                         Case{48000, 6, 1024}, Case{22050, 1, 4410}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, calls of " << c.callFrames);
        // Two and a half segments cross the segment boundary more than once, and the odd 77 frames
        // leave an unfinished block at the end.
        const int frames = 2 * kSegment + kSegment / 2 + 77;
        // In noise a frame that is lost, doubled or shifted shows up at once, which a steady tone
        // could hide.
        const test::Pcm input = test::noise(c.channels, frames, 20000, 7);
        const auto effect = AudioEffect::create(EffectType::Electric);
        ASSERT_EQ(effect->open(c.rate, c.channels), 0);
        effect->setEnable(false);
        Played played;
        feedAll(*effect, input, c.channels, c.callFrames, played);

        // The effect works in blocks of this many frames, so calls of another size can return up
        // to one block more or less than they brought in.
        const int block = c.rate < 32000 ? 512 : 1024;
        int fed = 0;
        int out = 0;
        for (const int n : played.frames) {
            const int call = std::min(c.callFrames, frames - fed);
            fed += call;
            // Nothing comes out until a full segment is in. The call that completes it yields only
            // what it brought beyond the segment, and later calls yield about as much as they
            // take.
            if (fed < kSegment) EXPECT_EQ(n, 0) << fed;
            else EXPECT_NEAR(n, std::min(call, fed - kSegment), block) << fed;
            out += n;
        }
        // Only whole blocks are processed, and one segment is still held back when the input
        // stops.
        ASSERT_EQ(out, frames / block * block - kSegment);
        const test::Pcm mono = firstChannel(input, c.channels);
        for (int f = 0; f < out; ++f) {
            for (int ch = 0; ch < c.channels; ++ch) {
                // The delay shows as calls without output, not as leading silence, so output frame
                // f is input frame f.
                ASSERT_EQ(played.pcm[size_t(f) * c.channels + ch], mono[size_t(f)])
                    << "frame " << f << " channel " << ch;
            }
        }
    }
}

TEST(ElectricEffect, RetunesAHeldToneToTheNearestSemitoneFromTheSecondSegment) {
    struct Case {
        int rate;
        int channels;
        double tone;
        double expected;
    };
    // 230 Hz lies about 23 cents below A sharp and is raised; 225 Hz lies about 39 cents above A
    // and is lowered. The two cases cover both directions of the length change.
    for (const Case c : {Case{44100, 2, 230.0, kASharp}, Case{44100, 2, 225.0, kA}, Case{22050, 1, 230.0, kASharp}}) {
        SCOPED_TRACE(testing::Message() << c.tone << " Hz at " << c.rate << " Hz, " << c.channels << " channels");
        // Three segments of input leave two of output after the delay, one unchanged and one
        // retuned; the 4096 frames are a margin.
        const test::PitchSignal signal = sungTone(c.rate, c.channels, {{c.tone, seconds(3 * kSegment + 4096, c.rate)}});
        const auto effect = AudioEffect::create(EffectType::Electric);
        ASSERT_EQ(effect->open(c.rate, c.channels), 0);
        Played played;
        feedAll(*effect, signal.pcm, c.channels, 1024, played);
        const test::Pcm out = firstChannel(played.pcm, c.channels);
        const int block = c.rate < 32000 ? 512 : 1024;

        // The first segment has no ratios yet and plays as it is.
        EXPECT_NEAR(test::cents(frequency(out, 2 * block, kSegment - block, c.rate), c.tone), 0.0, 10.0);
        // The second is retuned, apart from its last block.
        const size_t retuned = size_t(std::min(1.0, c.tone / c.expected) * (kSegment - block));
        ASSERT_GT(out.size(), kSegment + retuned);
        // Starting two blocks in keeps the change from the unchanged segment out of the
        // measurement.
        const double got = frequency(out, kSegment + 2 * block, kSegment + retuned, c.rate);
        EXPECT_NEAR(test::cents(got, c.expected), 0.0, 10.0) << got;
    }
}

// Spread in cents of the tracker's voiced pitches over a mono signal.
double pitchSpread(const test::Pcm& mono, int rate) {
    // The tracker is built for the whole signal in one analyse call, and the result buffer is
    // sized by maxPitches for the same length.
    PitchTracker tracker(rate, 1, static_cast<int>(mono.size()));
    std::vector<double> pitches(PitchTracker::maxPitches(static_cast<int>(mono.size())));
    int count = 0;
    tracker.analyse(mono.data(), static_cast<int>(mono.size()), pitches.data(), &count);
    std::vector<double> cents;
    // The first pitch is skipped, and values that are not above 0 are unvoiced. The reference note
    // doesn't affect the result, since the mean is subtracted below.
    for (int i = 1; i < count; ++i) {
        if (pitches[i] > 0.0) cents.push_back(test::cents(pitches[i], kASharp));
    }
    // Without any voiced pitch this is 0/0, and the resulting NaN makes the caller's comparison
    // fail instead of passing on no data.
    const double mean = std::accumulate(cents.begin(), cents.end(), 0.0) / cents.size();
    double sum = 0.0;
    for (const double v : cents) sum += (v - mean) * (v - mean);
    return std::sqrt(sum / cents.size());
}

TEST(ElectricEffect, FlattensAVibratoAroundTheNearestSemitone) {
    test::PitchSignalRecipe recipe;
    recipe.channels = 2;
    recipe.dbfs = -12.0;
    recipe.harmonics = 8;
    recipe.vibratoHz = 5.5;
    recipe.vibratoCents = 30.0;
    recipe.notes = {{230.0, seconds(3 * kSegment + 4096, 44100)}};
    const test::PitchSignal signal = test::makePitchSignal(recipe);
    const auto effect = AudioEffect::create(EffectType::Electric);
    ASSERT_EQ(effect->open(44100, 2), 0);
    Played played;
    feedAll(*effect, signal.pcm, 2, 1024, played);
    const test::Pcm out = firstChannel(played.pcm, 2);
    const test::Pcm in = firstChannel(signal.pcm, 2);

    const size_t retuned = size_t(230.0 / kASharp * (kSegment - 1024));
    ASSERT_GT(out.size(), kSegment + retuned);
    const double mean = frequency(out, kSegment + 2048, kSegment + retuned, 44100);
    EXPECT_NEAR(test::cents(mean, kASharp), 0.0, 10.0) << mean;
    // Both spreads cover the second segment without its last block; the output range is the
    // shorter one because the retuned sound takes fewer frames.
    const double inSpread = pitchSpread(test::Pcm(in.begin() + kSegment, in.begin() + 2 * kSegment - 1024), 44100);
    const double outSpread = pitchSpread(test::Pcm(out.begin() + kSegment, out.begin() + kSegment + retuned), 44100);
    EXPECT_LT(outSpread, inSpread * 0.5) << "in " << inSpread << " cents, out " << outSpread << " cents";
}

TEST(ElectricEffect, SwitchingOnRetunesFromTheNextWrittenBlockOneSegmentLater) {
    const test::PitchSignal signal = sungTone(44100, 2, {{230.0, seconds(3 * kSegment + 4096, 44100)}});
    const auto effect = AudioEffect::create(EffectType::Electric);
    ASSERT_EQ(effect->open(44100, 2), 0);
    effect->setEnable(false);
    constexpr int kSwitchBlock = 40;
    // At this frame the second segment is 40 blocks full while the first is being played, so the
    // switch falls in the middle of both.
    constexpr size_t kSwitchFrame = kSegment + kSwitchBlock * 1024;
    Played played;
    feed(*effect, signal.pcm, 2, 1024, played, 0, kSwitchFrame);
    effect->setEnable(true);
    feed(*effect, signal.pcm, 2, 1024, played, kSwitchFrame, signal.pcm.size() / 2);
    const test::Pcm out = firstChannel(played.pcm, 2);

    // The played segment keeps its pitch to its end.
    EXPECT_NEAR(test::cents(frequency(out, kSwitchBlock * 1024 + 2048, kSegment - 1024, 44100), 230.0), 0.0, 10.0);
    // In the next one the blocks written before the switch keep it too; the
    // first block written after it is the first one shortened.
    const int firstCall = 2 * kSegment / 1024;
    // Call 2 * kSegment / 1024 is the first to play the second segment: one segment of calls
    // passes in silence and another plays the first. Block 40 of the second segment should come
    // out as 1024 * 230 / 233.08, about 1010 frames.
    for (int b = 0; b < kSwitchBlock; ++b) ASSERT_EQ(played.frames[firstCall + b], 1024) << b;
    EXPECT_NEAR(played.frames[firstCall + kSwitchBlock], 1024 * 230.0 / kASharp, 4.0);
    const size_t switched = kSegment + kSwitchBlock * 1024;
    EXPECT_NEAR(test::cents(frequency(out, kSegment + 2048, switched - 1024, 44100), 230.0), 0.0, 10.0);
    EXPECT_NEAR(test::cents(frequency(out, switched + 2048, switched + 30000, 44100), kASharp), 0.0, 10.0);
}

TEST(ElectricEffect, SilenceAfterACorrectedToneBringsTheLengthBack) {
    const int silentBlocks = 172;  // 4 s
    const test::PitchSignal signal =
        sungTone(44100, 2, {{230.0, seconds(2 * kSegment, 44100)}, {0.0, seconds(silentBlocks * 1024, 44100)}});
    // Rounded down to whole blocks, so that no unfinished block blurs the total checked at the
    // end.
    const int frames = static_cast<int>(signal.pcm.size() / 2) / 1024 * 1024;
    const auto effect = AudioEffect::create(EffectType::Electric);
    ASSERT_EQ(effect->open(44100, 2), 0);
    Played played;
    feed(*effect, signal.pcm, 2, 1024, played, 0, frames);
    // The second segment came out shorter...
    const int toneOut = std::accumulate(played.frames.begin(), played.frames.begin() + 3 * kSegment / 1024, 0);
    // These calls play the first two segments: the first at full length, the second about 1.3
    // percent shorter.
    EXPECT_LT(toneOut, 2 * kSegment - 800);
    // ...and the silence made up for it.
    const int total = std::accumulate(played.frames.begin(), played.frames.end(), 0);
    // Only the usual delay of one segment may be missing, to within a quarter of a block.
    EXPECT_NEAR(total, frames - kSegment, 1024 / 4);
}

TEST(ElectricEffect, EndOfStreamHandsOutTheRestOfTheWholeBlocks) {
    for (const int frames : {50000 + 100, 2 * kSegment + 30000 + 100}) {
        SCOPED_TRACE(frames);
        const test::Pcm input = test::noise(2, frames, 20000, 3);
        // Built directly and not through AudioEffect::create, as the test needs the derived type
        // to set the mark.
        EndingElectric effect;
        ASSERT_EQ(effect.open(44100, 2), 0);
        effect.setEnable(false);
        Played played;
        // The mark has to be set before the last call, because the held frames come out of run.
        // The length must therefore be no multiple of 4410, or the second feed would make no call.
        // With 50100 frames, 48510 go in first and 1590 after the mark.
        const int last = frames - frames % 4410;
        feed(effect, input, 2, 4410, played, 0, last);
        effect.markEndOfStream();
        feed(effect, input, 2, 4410, played, last, frames);
        // 50100 frames hold 48 whole blocks, so 49152 come out and the last 948 do not.
        ASSERT_EQ(played.pcm.size() / 2, size_t(frames / 1024 * 1024));
        const test::Pcm mono = firstChannel(input, 2);
        for (size_t f = 0; f < played.pcm.size() / 2; ++f) {
            ASSERT_EQ(played.pcm[2 * f], mono[f]) << f;
            ASSERT_EQ(played.pcm[2 * f + 1], mono[f]) << f;
        }
    }
}

TEST(ElectricEffect, OpeningAgainKeepsTheCorrectionOn) {
    const test::PitchSignal signal = sungTone(44100, 2, {{230.0, seconds(3 * kSegment + 4096, 44100)}});
    const auto effect = AudioEffect::create(EffectType::Electric);
    ASSERT_EQ(effect->open(44100, 2), 0);
    Played first;
    feedAll(*effect, signal.pcm, 2, 1024, first);
    // The next song, in the same format.
    ASSERT_EQ(effect->open(44100, 2), 0);
    Played second;
    feedAll(*effect, signal.pcm, 2, 1024, second);
    const test::Pcm out = firstChannel(second.pcm, 2);
    // The second song starts with a full segment of delay again, so nothing held from the first
    // one leaks into it.
    EXPECT_EQ(std::accumulate(second.frames.begin(), second.frames.begin() + kSegment / 1024, 0), 0);
    const size_t retuned = size_t(230.0 / kASharp * (kSegment - 1024));
    ASSERT_GT(out.size(), kSegment + retuned);
    EXPECT_NEAR(test::cents(frequency(out, kSegment + 2048, kSegment + retuned, 44100), kASharp), 0.0, 10.0);
}

TEST(ElectricEffect, RatesBelow15000HzAreRefusedAndPassUnchanged) {
    const auto effect = AudioEffect::create(EffectType::Electric);
    EXPECT_EQ(effect->open(12000, 1), -1);
    test::Pcm block = test::noise(1, 1024, 20000, 5);
    const test::Pcm before = block;
    char* out = nullptr;
    int outSize = 0;
    // After a refused open, run must still work as a pass-through: no buffer of its own, the full
    // input size reported and the samples untouched.
    effect->run(block.data(), test::byteSize(block), &out, &outSize);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, test::byteSize(block));
    EXPECT_EQ(block, before);
}

}  // namespace
}  // namespace PlimoPlayer
