// The room, automatic-gain, stage and compressor effects run on the audio
// thread for every block: once their first blocks have sized their queues
// and buffers, 1024-frame blocks must never allocate.
#include "engine/effects/AudioEffect.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace PlimoPlayer {
namespace {

// The phase continues from i + call * size, so consecutive calls on a buffer of one size form an
// unbroken tone rather than restarting with a click.
void refillVoiceBlock(std::vector<int16_t>& block, int call) {
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(20000 * std::sin(0.031 * double(i + call * block.size())));
}

TEST(RoomAndVoiceAllocation, SteadyPlayInBlocksAllocatesNothing) {
    struct Case {
        EffectType type;
        // Sent as one parameter record, keys first and values after; a case with no keys leaves
        // the effect as open set it.
        std::vector<int32_t> keys;
        std::vector<int32_t> values;
    };
    const Case cases[] = {
        {EffectType::Reverb, {0, 1, 3, 5}, {3, 2, 50, 20}},
        {EffectType::AGC, {}, {}},
        {EffectType::Stage, {0}, {0, 0, 0, 0, 1000, 0, 0, 0}},
        {EffectType::DRC, {}, {}},
    };
    for (const Case& c : cases) {
        const auto effect = AudioEffect::create(c.type);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->open(44100, 2), 0);
        if (!c.keys.empty()) {
            // Joins keys and values in one array, because the record carries a single data pointer
            // with two byte lengths. For Stage that is 4 key bytes followed by 32 value bytes.
            std::vector<int32_t> bytes = c.keys;
            bytes.insert(bytes.end(), c.values.begin(), c.values.end());
            const effect_param_t record{int32_t(4 * c.keys.size()), int32_t(4 * c.values.size()),
                                        reinterpret_cast<char*>(bytes.data())};
            ASSERT_EQ(effect->setParameter(&record), 0);
        }
        std::vector<int16_t> block(2 * 1024);
        std::vector<int16_t> voice1(1024), voice2(1024), out1(1024), out2(1024);
        // Drives both entry points of the effect, the interleaved stereo one and the one taking
        // two separate voices, so each is warmed up and then measured.
        auto play = [&](int call) {
            refillVoiceBlock(block, call);
            char* out = nullptr;
            int outSize = 0;
            effect->run(block.data(), 4096, &out, &outSize);
            EXPECT_EQ(out, nullptr) << effect->name();
            refillVoiceBlock(voice1, call);
            // The second voice runs one call, or 1024 samples, ahead of the first, so the pair
            // never carries identical input.
            refillVoiceBlock(voice2, call + 1);
            // 2048 is the byte length of each 1024-sample voice, while the position, call * 1024,
            // advances in samples.
            effect->processPair(voice1.data(), voice2.data(), 2048, call * 1024, out1.data(), out2.data());
        };
        for (int call = 0; call < 12; ++call) play(call);
        test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
        // Call numbers carry on from the warm-up, so the tone and the position passed to
        // processPair do not jump when counting starts.
        for (int call = 12; call < 60; ++call) play(call);
        EXPECT_EQ(allocations.count(), 0) << effect->name();
    }
}

}  // namespace
}  // namespace PlimoPlayer
