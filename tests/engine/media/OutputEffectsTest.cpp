/*
 * Checks how the cached output takes, runs and flushes effects, using one that halves each sample
 * so its work can be seen in the data. The tests pull blocks from the output themselves, with no
 * player attached. An effect is added before the output is opened, and it must outlive the output,
 * so each test declares its effects ahead of the fixture.
 */
#include "engine/media/output/CacheAudioOutput.h"

#include "HalvingEffect.h"
#include "OutputFixture.h"
#include "support/GeneratedMedia.h"
#include "support/PlayedAudio.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using PlimoPlayer::AudioTypeInfo_;
using PlimoPlayer::CacheAudioOutput;
using PlimoPlayer::EffectType;
using test::generatedMedia;
using test::HalvingEffect;
using test::OutputFixture;

namespace {

constexpr int kLocal = 1;
// One block is 4410 stereo frames of 16-bit samples: 17,640 bytes, or 100 ms at 44.1 kHz.
constexpr int kBlockBytes = 4410 * 4;

}  // namespace

TEST(OutputEffectsTest, SlotsOpenWithTheOutputFormatAndEndAt32) {
    // Six channels in, stereo out: effects see what they will be given.
    // The effects outlive the output that runs them.
    std::vector<std::unique_ptr<HalvingEffect>> effects;
    // One more than the output has slots for, so that the last one can be refused.
    for (int i = 0; i < 33; ++i) effects.push_back(std::make_unique<HalvingEffect>());
    OutputFixture fixture(generatedMedia("six.flac"));
    ASSERT_TRUE(fixture.ready());
    CacheAudioOutput& output = fixture.makeOutput(kLocal);
    // addEffect gives 1 when the effect is taken and 0 when it is refused.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(output.addEffect(effects[i].get(), 0), 1) << i;
    EXPECT_EQ(output.addEffect(effects[32].get(), 0), 0);
    EXPECT_EQ(output.addEffect(effects[32].get(), 1), 0);  // only track 0
    // Adding alone opens the effect: the output has not been opened here, yet the format is
    // already known.
    EXPECT_EQ(effects[0]->openedRate, 44100);
    EXPECT_EQ(effects[0]->openedChannels, 2);
    EXPECT_EQ(effects[31]->openedChannels, 2);
    EXPECT_EQ(effects[32]->openedRate, 0);  // never opened
}

TEST(OutputEffectsTest, WhichEffectsRunForWhichAudioTypeAndTheirBuffersArePlayed) {
    // Audio in its source's own format (type 1) runs only the equalisers
    // (IIREqualizer and Equalize); every other audio runs every effect.
    struct Case {
        int audioType;
        EffectType effectType;
        bool runs;
    };
    // Decoded without a rate argument, because the fixture too asks for the file's own rate.
    const std::vector<char> expected = test::decodeWithFfmpeg(generatedMedia("tone.flac"), {}, {"-ac", "2"});
    for (const Case c : {Case{0, EffectType::OldSurround, true}, Case{0, EffectType::IIREqualizer, true},
                         Case{1, EffectType::IIREqualizer, true}, Case{1, EffectType::Equalize, true},
                         Case{1, EffectType::OldSurround, false}}) {
        SCOPED_TRACE(testing::Message() << "audio type " << c.audioType << ", effect type "
                                        << static_cast<int>(c.effectType));
        HalvingEffect effect(c.effectType);
        OutputFixture fixture(generatedMedia("tone.flac"));
        ASSERT_TRUE(fixture.ready());
        AudioTypeInfo_ info;
        info.audioType = c.audioType;
        CacheAudioOutput& output = fixture.makeOutput(kLocal, 0, 0, info);
        ASSERT_EQ(output.addEffect(&effect, 0), 1);
        ASSERT_EQ(output.open(false, 0, 0), 0);
        std::vector<char> block(kBlockBytes);
        ASSERT_EQ(output.read(block.data(), kBlockBytes), kBlockBytes);
        const auto played = test::samplesOf(block);
        const auto source = test::samplesOf({expected.begin(), expected.begin() + kBlockBytes});
        for (std::size_t i = 0; i < played.size(); ++i) {
            // Integer division truncates towards zero just as the effect does, so -3 gives -1 in
            // both. Comparing the samples also shows that the buffer the effect allocated is what
            // gets played.
            ASSERT_EQ(played[i], c.runs ? source[i] / 2 : source[i]) << i;
        }
        // The sample check could not tell a bypassed effect from one whose result was thrown away;
        // the run count does.
        EXPECT_EQ(effect.runs > 0, c.runs);
    }
}

TEST(OutputEffectsTest, ASeekFlushesTheEffects) {
    HalvingEffect effect;
    OutputFixture fixture(generatedMedia("long.flac"));
    ASSERT_TRUE(fixture.ready());
    CacheAudioOutput& output = fixture.makeOutput(kLocal);
    ASSERT_EQ(output.addEffect(&effect, 0), 1);
    ASSERT_EQ(output.open(false, 0, 0), 0);
    // Opening the output may itself have flushed, so the count is compared with its value just
    // before the seek.
    const int before = effect.resets;
    output.seekTo(10000);
    // Polled, since the flush need not have happened by the time seekTo returns.
    EXPECT_TRUE(test::waitUntil([&] { return effect.resets > before; }));
}
