/*
 * Exercises a reverb stage that takes interleaved float frames, collects them into blocks of 4096,
 * and hands back the dry signal plus the reverberation in the caller's own buffer. Each test
 * starts from engineStage, which applies the full setup sequence. Those that look at sound feed it
 * stageNoise through delivered, which gathers the output of the calls that answered. The tests
 * cover accepted settings, the timing of delivery, pass-through, the mix against a separate
 * Reverberator, and what reconfigure clears.
 */
#include "engine/effects/dsp/ReverbStage.h"
#include "engine/effects/dsp/Reverberator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace PlimoPlayer {
namespace {

// A quarter of the 4096-frame block, so four calls complete one block and the hold-back between
// calls becomes visible.
constexpr int kStageFrames = 1024;
// Angles are compared with exact equality, so this stays in float arithmetic; a double constant
// could differ in the last bit.
constexpr float kStageDegree = 3.1415927f / 180.0f;

/// A stage set up the way the effect engine sets up chain B's.
std::unique_ptr<ReverbStage> engineStage(float wet = 1.0f) {
    auto stage = std::make_unique<ReverbStage>();
    stage->setSampleRate(44100);
    stage->setChannels(2);
    stage->setEaxMode(1);
    // Angles go in as degrees and are read back in radians. With the speakers at the sides and
    // preset 0's zero pan vectors, both channels get full gain.
    stage->setSpeakerAngle(2, 0, -90.0f);
    stage->setSpeakerAngle(2, 1, 90.0f);
    stage->setStereoLayout(2);
    stage->loadPreset(0);
    stage->setDryGain(1.0f);
    stage->setWetGain(wet);
    return stage;
}

/// Reproducible stereo noise of +-0.5.
std::vector<float> stageNoise(int frames, int channels = 2) {
    // The fixed seed makes each call of the same size return the same samples, so a failure can be
    // repeated. The distribution's output may still differ between standard libraries, so tests
    // shouldn't rely on particular values.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> out(size_t(frames) * channels);
    for (float& s : out) s = sample(random);
    return out;
}

/// Runs `input` through in calls of `kStageFrames` and concatenates what the
/// stage delivers.
std::vector<float> delivered(ReverbStage& stage, const std::vector<float>& input, int channels = 2) {
    std::vector<float> out;
    const size_t step = size_t(kStageFrames) * channels;
    for (size_t at = 0; at + step <= input.size(); at += step) {
        // A copy, because process writes its output over its input. Input left over after the last
        // whole step is not fed.
        std::vector<float> block(input.begin() + at, input.begin() + at + step);
        const int got = stage.process(block.data(), kStageFrames);
        // A call answers the whole request or nothing. Calls that return 0 add no samples, so the
        // delay shows as a shorter result, not as leading silence, and out[i] lines up with
        // input[i].
        if (got == kStageFrames) out.insert(out.end(), block.begin(), block.end());
        else EXPECT_EQ(got, 0);
    }
    return out;
}

// Compares bytes, so even 0.0 and -0.0 count as different; fit for values copied unchanged from
// the table.
bool sameProperties(const ReverbProperties& a, const ReverbProperties& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ReverbStage, ConstructionAndTheEngineSequenceGiveTheDefaults) {
    const auto stage = engineStage(0.3f);
    EXPECT_TRUE(stage->ready());
    EXPECT_EQ(stage->sampleRate(), 44100);
    EXPECT_EQ(stage->channels(), 2);
    EXPECT_EQ(stage->eaxMode(), 1);
    EXPECT_EQ(stage->stereoLayout(), 2);
    EXPECT_EQ(stage->speakerAngle(2, 0), -90.0f * kStageDegree);
    EXPECT_EQ(stage->speakerAngle(1, 1), 30.0f * kStageDegree);
    EXPECT_EQ(stage->dryGain(), 1.0f);
    EXPECT_EQ(stage->wetGain(), 0.3f);
    // Zeroed first, so a getProperties that reported success without writing would fail the
    // comparison below.
    ReverbProperties properties{};
    ASSERT_TRUE(stage->getProperties(properties));
    EXPECT_TRUE(sameProperties(properties, kReverbPresets[0]));
    // Zero pan vectors on side speakers: both channels at full gain.
    EXPECT_FLOAT_EQ(stage->reverberator()->parameters().earlyPan[0], 1.0f);
    EXPECT_FLOAT_EQ(stage->reverberator()->parameters().latePan[1], 1.0f);
}

TEST(ReverbStage, SettersAcceptOnlyTheirRanges) {
    // Each case gets its own stage: act changes it, then holds inspects it. A refused value is
    // recognised by the engineStage setting still being there, such as mode 1, layout 2 or preset
    // 0.
    struct Case {
        const char* name;
        std::function<void(ReverbStage&)> act;
        std::function<bool(const ReverbStage&)> holds;
    };
    const auto propertiesAre = [](const ReverbStage& s, int preset) {
        ReverbProperties p{};
        return s.getProperties(p) && sameProperties(p, kReverbPresets[preset]);
    };
    const Case cases[] = {
        {"mode 0", [](ReverbStage& s) { s.setEaxMode(0); }, [](const ReverbStage& s) { return s.eaxMode() == 0; }},
        {"mode 2", [](ReverbStage& s) { s.setEaxMode(2); }, [](const ReverbStage& s) { return s.eaxMode() == 1; }},
        {"mode -1", [](ReverbStage& s) { s.setEaxMode(-1); }, [](const ReverbStage& s) { return s.eaxMode() == 1; }},
        {"layout 3", [](ReverbStage& s) { s.setStereoLayout(3); },
         [](const ReverbStage& s) { return s.stereoLayout() == 3; }},
        {"layout 0", [](ReverbStage& s) { s.setStereoLayout(0); },
         [](const ReverbStage& s) { return s.stereoLayout() == 2; }},
        {"layout 4", [](ReverbStage& s) { s.setStereoLayout(4); },
         [](const ReverbStage& s) { return s.stereoLayout() == 2; }},
        {"angle in radians", [](ReverbStage& s) { s.setSpeakerAngle(8, 8, 45.0f); },
         [](const ReverbStage& s) { return s.speakerAngle(8, 8) == 45.0f * 3.1415927f / 180.0f; }},
        {"angle layout 9 ignored", [](ReverbStage& s) { s.setSpeakerAngle(9, 0, 45.0f); },
         [](const ReverbStage& s) { return s.speakerAngle(8, 0) == -30.0f * kStageDegree; }},
        {"angle speaker -1 ignored", [](ReverbStage& s) { s.setSpeakerAngle(2, -1, 45.0f); },
         [](const ReverbStage& s) { return s.speakerAngle(2, 0) == -90.0f * kStageDegree; }},
        {"defaults restored",
         [](ReverbStage& s) {
             // Moves the angle off its default first, so that the restore has something to undo.
             s.setSpeakerAngle(1, 0, 10.0f);
             s.restoreLayoutDefaults(1);
         },
         [](const ReverbStage& s) { return s.speakerAngle(1, 0) == -30.0f * kStageDegree; }},
        {"preset 52", [](ReverbStage& s) { s.loadPreset(52); },
         [propertiesAre](const ReverbStage& s) { return propertiesAre(s, 52); }},
        {"preset 113", [](ReverbStage& s) { s.loadPreset(113); },
         [propertiesAre](const ReverbStage& s) { return propertiesAre(s, 0); }},
        {"preset -1", [](ReverbStage& s) { s.loadPreset(-1); },
         [propertiesAre](const ReverbStage& s) { return propertiesAre(s, 0); }},
        {"properties", [](ReverbStage& s) { s.setProperties(kReverbPresets[10]); },
         [propertiesAre](const ReverbStage& s) {
             // Looks at the stored copy and also at a coefficient inside the reverberator.
             return propertiesAre(s, 10) && s.reverberator()->parameters().lowPassCoeff[0] > 0.0f;
         }},
        {"3 channels has no layout", [](ReverbStage& s) { s.setChannels(3); },
         [](const ReverbStage& s) { return !s.ready(); }},
        {"back to 2 channels",
         [](ReverbStage& s) {
             // Only the end state counts here: after two changes of channel count the stage must
             // be ready again.
             s.setChannels(5);
             s.setChannels(2);
         },
         [](const ReverbStage& s) { return s.ready(); }},
    };
    for (const Case& c : cases) {
        const auto stage = engineStage();
        c.act(*stage);
        EXPECT_TRUE(c.holds(*stage)) << c.name;
    }
}

TEST(ReverbStage, DeliversOnlyOnceMoreThanTheRequestIsProcessed) {
    const auto stage = engineStage();
    std::vector<float> block(2 * 4096, 0.25f);
    // Call 3 completes 4096 frames, and calls 3 to 5 take 1024 each. At call 6 exactly 1024
    // remain, which is not more than the request, so it gets 0. Call 7 completes the next block,
    // making 5120, and from then on the spare 1024 keep the queue from running short.
    const int expected[] = {0, 0, 0, 1024, 1024, 1024, 0, 1024, 1024, 1024, 1024, 1024, 1024};
    for (size_t call = 0; call < std::size(expected); ++call)
        EXPECT_EQ(stage->process(block.data(), kStageFrames), expected[call]) << "call " << call;

    // Exactly n processed frames queued: 0; n + 1: n.
    const auto fresh = engineStage();
    EXPECT_EQ(fresh->process(block.data(), 4096), 0);
    EXPECT_EQ(fresh->process(block.data(), 4095), 4095);
}

TEST(ReverbStage, NullBuffersAndStagesThatAreNotReadyPassThrough) {
    const auto stage = engineStage();
    EXPECT_EQ(stage->process(nullptr, kStageFrames), kStageFrames);
    stage->setChannels(3);
    std::vector<float> block = stageNoise(kStageFrames, 3);
    const std::vector<float> before = block;
    // Six calls go past the point where a buffering stage would have answered 0 and then begun to
    // deliver.
    for (int call = 0; call < 6; ++call) EXPECT_EQ(stage->process(block.data(), kStageFrames), kStageFrames);
    EXPECT_EQ(block, before);
}

TEST(ReverbStage, OutputIsTheDryInputPlusTheReverberationOfTheWetMonoSum) {
    constexpr float kWet = 0.3f;
    constexpr float kDry = 0.8f;
    const auto stage = engineStage(kWet);
    stage->setDryGain(kDry);
    // The map and angles have to match what engineStage sets up, or the reference would produce a
    // different reverberation.
    const int kMap[9] = {0, 1, 2, 2, 2, 2, 2, 2, 2};
    const float kAngles[9] = {-90 * kStageDegree, 90 * kStageDegree, 0, 0, 0, 0, 0, 0, 0};
    auto reference = Reverberator::create(44100, 2, kMap, kAngles);
    ASSERT_NE(reference, nullptr);
    reference->update(kReverbPresets[0], 1, 1.0f);

    const std::vector<float> input = stageNoise(4096 * 4);
    const std::vector<float> out = delivered(*stage, input);
    // Of the 16 calls, four answer 0 (the first three and the seventh), so 4096 stereo frames stay
    // inside the stage.
    ASSERT_EQ(out.size(), input.size() - 4096 * 2);

    std::vector<float> mono(4096);
    std::vector<std::vector<float>> wet(9, std::vector<float>(4096));
    std::array<float*, 9> buffers{};
    for (int c = 0; c < 9; ++c) buffers[c] = wet[c].data();
    double reverbEnergy = 0;
    for (size_t block = 0; block * 4096 * 2 < out.size(); ++block) {
        const float* frames = input.data() + block * 4096 * 2;
        // The sum of both channels, not their average, scaled by the wet gain before the network:
        // 0.5 and 0.25 give 0.75 * 0.3 = 0.225.
        for (int s = 0; s < 4096; ++s) mono[s] = (frames[2 * s] + frames[2 * s + 1]) * kWet;
        // Cleared for each block so that nothing of the previous block's output can remain in the
        // buffers.
        for (auto& w : wet) std::fill(w.begin(), w.end(), 0.0f);
        // The reference carries its tail from block to block, so it must see the same blocks in
        // the same order as the stage.
        reference->processFull(mono.data(), 4096, buffers);
        for (int s = 0; s < 4096; ++s) {
            for (int c = 0; c < 2; ++c) {
                const size_t i = block * 4096 * 2 + size_t(s) * 2 + c;
                ASSERT_NEAR(out[i], frames[2 * s + c] * kDry + wet[c][s], 1e-6) << "block " << block << " frame " << s;
                reverbEnergy += double(wet[c][s]) * wet[c][s];
            }
        }
    }
    // Without this the comparison would also hold for a network that stayed silent.
    EXPECT_GT(reverbEnergy, 1.0);
}

TEST(ReverbStage, StagesThatReachNoOutputChannelGiveOnlyTheDrySignal) {
    struct Case {
        const char* name;
        int channels;
        float wet;
        int layout;
    };
    const Case cases[] = {
        {"wet gain 0", 2, 0.0f, 2},
        {"stereo layout 3 feeds channels 4 and 5", 2, 1.0f, 3},
        {"one channel feeds channel 2", 1, 1.0f, 2},
    };
    for (const Case& c : cases) {
        const auto stage = engineStage(c.wet);
        // Halving is exact in float, so the loop below can demand equality. Any trace of
        // reverberation would break it.
        stage->setDryGain(0.5f);
        stage->setChannels(c.channels);
        stage->setStereoLayout(c.layout);
        ASSERT_TRUE(stage->ready()) << c.name;
        const std::vector<float> input = stageNoise(4096 * 3, c.channels);
        const std::vector<float> out = delivered(*stage, input, c.channels);
        ASSERT_FALSE(out.empty()) << c.name;
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], input[i] * 0.5f) << c.name << " sample " << i;
    }
}

TEST(ReverbStage, ReconfigureClearsTheTailButKeepsTheQueues) {
    const auto stage = engineStage();
    std::vector<float> loud = stageNoise(4096);
    std::vector<float> silence(2 * kStageFrames, 0.0f);
    // Exactly 4096 processed frames are queued, not more than the 4096 requested, so none come out
    // yet.
    EXPECT_EQ(stage->process(loud.data(), 4096), 0);  // one block processed, held
    stage->reconfigure();
    // The held block comes out; then the next block, silence fed into a
    // cleared network, is silent.
    int calls = 0;
    double tail = 0;
    for (int call = 0; call < 8; ++call) {
        // Refilled before each call because process leaves its output in this buffer, and the held
        // noise would otherwise be fed back in.
        std::fill(silence.begin(), silence.end(), 0.0f);
        if (stage->process(silence.data(), kStageFrames) != kStageFrames) continue;
        // The first four answers are the held block; only those after it come from the cleared
        // network.
        if (++calls > 4)
            for (const float s : silence) tail += double(s) * s;
    }
    // Had reconfigure emptied the queue, the first three calls would have returned 0.
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(tail, 0.0);
}

}  // namespace
}  // namespace PlimoPlayer
