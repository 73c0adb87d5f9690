// The delay surround and the binaural renderer run on the audio thread for
// every block: once opened (or initialised) they must never allocate there.
#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/KrAIT3DRender.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace PlimoPlayer {
namespace {

std::vector<int16_t> surroundBlock(int frames) {
    std::vector<int16_t> block(size_t(frames) * 2);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(9000 * std::sin(0.021 * double(i)));
    return block;
}

TEST(SurroundAllocation, SurroundEffectWithDelayAndLevellerAllocatesNothingPerBlock) {
    auto surround = AudioEffect::create(EffectType::Surround);
    ASSERT_NE(surround, nullptr);
    ASSERT_EQ(surround->open(44100, 2), 0);
    const int32_t data[] = {0, 1, 2, 80, 250, 800};
    const effect_param_t record{12, 12, reinterpret_cast<char*>(const_cast<int32_t*>(data))};
    ASSERT_EQ(surround->setParameter(&record), 0);
    std::vector<int16_t> block = surroundBlock(4410);

    test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
    for (int call = 0; call < 100; ++call) {
        char* out = nullptr;
        int outSize = 0;
        // The output's blocks vary in length, up to 100 ms.
        surround->run(block.data(), 4 * (4410 - (call % 4) * 1000), &out, &outSize);
    }
    EXPECT_EQ(allocations.count(), 0);
}

TEST(SurroundAllocation, WarmRendererAllocatesNothingPerBlock) {
    KrAIT3DRenderHandle render = makeKrAIT3DRender();
    ASSERT_TRUE(render->Init(44100, 128));
    std::vector<int16_t> block = surroundBlock(128);
    ASSERT_TRUE(render->Process(block.data(), block.data()));

    test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
    for (int call = 0; call < 200; ++call) {
        // Moving the sources makes the direction change path run too.
        const float azimuth = float(call % 72) * 5.0f - 180.0f;
        render->SetSourcePositions(0, azimuth, 1.4f, 0, -azimuth, 3.0f);
        ASSERT_TRUE(render->Process(block.data(), block.data()));
    }
    EXPECT_EQ(allocations.count(), 0);
}

}  // namespace
}  // namespace PlimoPlayer
