// The effect engine, the widener and the auto-pan run on the audio thread
// for every block: once the first block has sized their queues they must
// never allocate there.
#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/AutoPan.h"
#include "engine/effects/dsp/EffectEngineApi.h"
#include "engine/effects/dsp/S3DSurround.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace PlimoPlayer {
namespace {

// The sine advances per sample, not per frame, so left and right differ by one step of 0.013 and
// the stages get a signal that is not plain mono.
std::vector<int16_t> engineBlock(int frames) {
    std::vector<int16_t> block(size_t(frames) * 2);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(12000 * std::sin(0.013 * double(i)));
    return block;
}

TEST(EngineAllocation, BothChainsWithEveryStageOnAllocateNothingInSteadyPlay) {
    EffectEngine* engine = effect_engine_create();
    ASSERT_NE(engine, nullptr);
    for (const int id : {0x1001, 0x1002, 0x1003, 0x1004, 0x2001, 0x2002, 0x2003}) effect_engine_enable(id, 1, engine);
    // Only three levels are given; the other seven are zero by aggregate initialisation.
    const float levels[10] = {0.8f, 0.1f, 0.1f};
    effect_engine_set_harmonics(levels, engine);
    std::vector<int16_t> block = engineBlock(1024);
    std::vector<float> floats(block.size(), 0.25f);
    // Each of the four entry points gets one block before counting starts. 1024 frames is also the
    // largest size used later, so no queue has a reason to grow afterwards.
    effect_engine_process_a_s16(block.data(), 1024, engine);
    effect_engine_process_b_s16(block.data(), 1024, engine);
    effect_engine_process_a_f32(floats.data(), 1024, engine);
    effect_engine_process_b_f32(floats.data(), 1024, engine);

    test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
    for (int call = 0; call < 40; ++call) {
        // Lengths cycle through 1024, 924 and 824 frames, so a change of block size is covered as
        // well as a steady one.
        effect_engine_process_a_s16(block.data(), 1024 - (call % 3) * 100, engine);
        effect_engine_process_b_s16(block.data(), 1024 - (call % 3) * 100, engine);
        effect_engine_process_a_f32(floats.data(), 1024, engine);
        effect_engine_process_b_f32(floats.data(), 1024, engine);
    }
    // Read before the engine is destroyed, which keeps teardown out of the count.
    EXPECT_EQ(allocations.count(), 0);
    effect_engine_destroy(engine);
}

// No warm-up block is played here: counting starts right after construction and open, so even the
// first call of each processor must not allocate.
TEST(EngineAllocation, WidenerAutoPanAndShiftEffectAllocateNothingPerBlock) {
    S3DSurround widener;
    widener.setWidth(1.0f);
    std::vector<float> floats(2048, 0.5f);
    AutoPan pan(44100);
    std::vector<int16_t> block = engineBlock(1024);
    auto shift = AudioEffect::create(EffectType::Shift);
    ASSERT_NE(shift, nullptr);
    ASSERT_EQ(shift->open(44100, 2), 0);

    test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
    for (int call = 0; call < 100; ++call) {
        // The three calls take the same stereo block length in different units: 1024 frames, 2048
        // samples and 4096 bytes.
        widener.process(floats.data(), 1024);
        pan.process(block.data(), 2048);
        char* out = nullptr;
        int outSize = 0;
        shift->run(block.data(), 4096, &out, &outSize);
    }
    EXPECT_EQ(allocations.count(), 0);
}

}  // namespace
}  // namespace PlimoPlayer
