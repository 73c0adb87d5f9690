/*
 * Checks the stage effect, which pans two mono voices separately and lets them through according
 * to a schedule of start positions. Expected sound comes from separate AutoPan instances set up
 * with the same numbers, so the tests compare exact samples rather than levels. A schedule goes in
 * through setParameter, processPair then applies it at a given position, and the effect remembers
 * the segment it reached until a flush or an enable.
 */
#include "Signal.h"

#include "engine/effects/StageEffect.h"
#include "engine/effects/dsp/AutoPan.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace PlimoPlayer {
namespace {

using test::ParamRecord;
using test::Pcm;

constexpr int kStageRate = 44100;
constexpr int kStageSamples = 2048;

std::unique_ptr<StageEffect> openStage() {
    auto effect =
        std::unique_ptr<StageEffect>(dynamic_cast<StageEffect*>(AudioEffect::create(EffectType::Stage).release()));
    // ASSERT_NE needs a function returning void, so a null effect is recorded as a failure here
    // and still returned; the check below keeps open from being called on it.
    EXPECT_NE(effect, nullptr);
    if (effect) {
        EXPECT_EQ(effect->open(kStageRate, 2), 0);
    }
    return effect;
}

/// A mono voice panned as the stage pans it, by a fresh panner.
Pcm pannedVoice(const Pcm& voice, int depth, int phase) {
    AutoPan pan(kStageRate);
    pan.configure(400, depth, phase);
    Pcm copy = voice;
    pan.process(copy.data(), int(copy.size()));
    return copy;
}

struct StageOutput {
    Pcm out1;
    Pcm out2;
};

// The voices are taken by value, so the shared constants stay intact whatever the effect does with
// its input pointers.
StageOutput runPair(StageEffect& effect, int position, Pcm voice1, Pcm voice2) {
    // Prefilled with 7 so that expected silence must really be written as zeros.
    StageOutput result{Pcm(voice1.size(), 7), Pcm(voice2.size(), 7)};
    EXPECT_EQ(effect.processPair(voice1.data(), voice2.data(), test::byteSize(voice1), position, result.out1.data(),
                                 result.out2.data()),
              0);
    return result;
}

// The voices differ in pitch and level, so swapped voices or outputs would fail the comparisons.
const Pcm kVoice1 = test::sine(kStageRate, 1, kStageSamples, 440.0, 12000.0);
const Pcm kVoice2 = test::sine(kStageRate, 1, kStageSamples, 660.0, 9000.0);
const Pcm kSilence(kStageSamples, 0);

TEST(StageEffect, InitBuildsTwoPannersAndPassesTheChainUnchanged) {
    const auto effect = openStage();
    const StageVoices* stage = effect->stage();
    ASSERT_NE(stage, nullptr);
    AutoPan pan1(kStageRate);
    // Depth 8 with phase 0 for voice 1, and 7 with 2 for voice 2, are the same numbers the
    // schedule test gives to pannedVoice.
    pan1.configure(400, 8, 0);
    AutoPan pan2(kStageRate);
    pan2.configure(400, 7, 2);
    for (const auto& [made, reference] : {std::pair{&stage->pan1(), &pan1}, std::pair{&stage->pan2(), &pan2}}) {
        EXPECT_EQ(made->stepFrames(), reference->stepFrames());
        EXPECT_EQ(made->depth(), reference->depth());
        EXPECT_EQ(made->startIndex(), reference->startIndex());
        EXPECT_EQ(made->table(), reference->table());
    }
    EXPECT_TRUE(stage->schedule().empty());
    EXPECT_EQ(stage->resumeIndex(), 0);

    // The ordinary in-place path must leave a block alone; the panning is reached through
    // processPair.
    Pcm block = test::noise(2, 1024, 20000, 1);
    const Pcm original = block;
    test::runInPlace(*effect, block);
    EXPECT_EQ(block, original);
}

TEST(StageEffect, ScheduleLetsOneVoiceThroughAtATime) {
    struct Case {
        std::vector<int32_t> schedule;
        int position;
        bool voice1;
        bool voice2;
    };
    // A segment takes four values, the first being its start; the 9s fill places that must not
    // affect the result. Position 999 is still in segment 0 and 1000 is already in segment 1, so a
    // start is inclusive. The last segment has no end, which is why 250000 still gives voice 2.
    // Before the first start both voices are silent, and with no schedule both sound.
    const std::vector<int32_t> twoSegments = {0, 9, 9, 9, 1000, 9, 9, 9};
    const Case cases[] = {
        {twoSegments, 0, true, false},
        {twoSegments, 999, true, false},
        {twoSegments, 1000, false, true},
        {twoSegments, 250000, false, true},
        {{500, 0, 0, 0, 1500, 0, 0, 0}, 100, false, false},
        {{}, 5, true, true},
        // A third segment belongs to voice 1 again.
        {{0, 0, 0, 0, 10, 0, 0, 0, 20}, 25, true, false},
    };
    for (const Case& c : cases) {
        // A new effect for each case, because the resume index carries over between calls.
        const auto effect = openStage();
        if (!c.schedule.empty()) {
            ASSERT_EQ(effect->setParameter(ParamRecord({}, c.schedule).get()), 0);
        }
        const StageOutput out = runPair(*effect, c.position, kVoice1, kVoice2);
        EXPECT_EQ(out.out1, c.voice1 ? pannedVoice(kVoice1, 8, 0) : kSilence) << c.position;
        EXPECT_EQ(out.out2, c.voice2 ? pannedVoice(kVoice2, 7, 2) : kSilence) << c.position;
    }
}

// A refused call also returns 0, so the untouched 7s are the only sign that nothing was processed.
TEST(StageEffect, RefusedPairsWriteNothing) {
    const auto effect = openStage();
    Pcm voice1 = kVoice1;
    Pcm voice2 = kVoice2;
    Pcm out1(kStageSamples, 7);
    Pcm out2(kStageSamples, 7);
    const int bytes = test::byteSize(voice1);
    EXPECT_EQ(effect->processPair(nullptr, voice2.data(), bytes, 0, out1.data(), out2.data()), 0);
    EXPECT_EQ(effect->processPair(voice1.data(), voice2.data(), bytes, 0, nullptr, out2.data()), 0);
    EXPECT_EQ(effect->processPair(voice1.data(), voice2.data(), 0, 0, out1.data(), out2.data()), 0);
    EXPECT_EQ(effect->processPair(voice1.data(), voice2.data(), -4, 0, out1.data(), out2.data()), 0);
    EXPECT_EQ(out1, Pcm(kStageSamples, 7));
    EXPECT_EQ(out2, Pcm(kStageSamples, 7));
    EXPECT_EQ(voice1, kVoice1);

    const auto unopened = std::unique_ptr<AudioEffect>(AudioEffect::create(EffectType::Stage));
    EXPECT_EQ(unopened->processPair(voice1.data(), voice2.data(), bytes, 0, out1.data(), out2.data()), 0);
    EXPECT_EQ(out1, Pcm(kStageSamples, 7));
}

TEST(StageEffect, ScheduleRecordsAreTheWholeValuePart) {
    const auto effect = openStage();
    // Keys are not read.
    ASSERT_EQ(effect->setParameter(ParamRecord({42, 43}, {0, 1, 2, 3, 800}).get()), 0);
    // The fifth value begins a segment that lacks its other three values, and it is kept all the
    // same.
    EXPECT_EQ(effect->stage()->schedule(), (std::vector<int32_t>{0, 1, 2, 3, 800}));
    // A value part of under 4 bytes changes nothing.
    char bytes[6] = {1, 0, 0, 0, 5, 0};
    // Four key bytes followed by two value bytes: less than one int32_t, so the earlier schedule
    // stays.
    const effect_param_t shortRecord{4, 2, bytes};
    EXPECT_EQ(effect->setParameter(&shortRecord), 0);
    EXPECT_EQ(effect->stage()->schedule(), (std::vector<int32_t>{0, 1, 2, 3, 800}));
}

TEST(StageEffect, ResetAndEnablingSearchTheScheduleFromItsStart) {
    const std::vector<int32_t> schedule = {0, 0, 0, 0, 1000, 0, 0, 0};
    for (const bool byReset : {true, false}) {
        const auto effect = openStage();
        ASSERT_EQ(effect->setParameter(ParamRecord({}, schedule).get()), 0);
        runPair(*effect, 1200, kVoice1, kVoice2);
        // The index counts segments, not values: position 1200 lies past the start at 1000, which
        // is segment 1.
        EXPECT_EQ(effect->stage()->resumeIndex(), 1);
        // The search resumes at the last active segment, which has no end.
        EXPECT_EQ(runPair(*effect, 10, kVoice1, kVoice2).out1, kSilence);
        if (byReset) {
            ASSERT_EQ(effect->flush(), 0);
        } else {
            effect->setEnable(false);
            // Disabling alone keeps the index; it is enabling that returns it to 0.
            EXPECT_EQ(effect->stage()->resumeIndex(), 1);
            effect->setEnable(true);
        }
        EXPECT_EQ(effect->stage()->resumeIndex(), 0);
        // Position 10 finds segment 0 again, so voice 1 sounds. Its exact samples are not
        // compared, so the panner's place after a reset is left open.
        EXPECT_NE(runPair(*effect, 10, kVoice1, kVoice2).out1, kSilence);
    }
}

}  // namespace
}  // namespace PlimoPlayer
