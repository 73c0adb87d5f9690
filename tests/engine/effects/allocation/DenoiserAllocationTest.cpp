// The denoiser runs on the audio thread for every block: once its first
// blocks have sized the frames and the output, it must never allocate.
#include "engine/effects/AudioEffect.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace PlimoPlayer {
namespace {

TEST(DenoiserAllocation, SteadyPlayInFrameSizedBlocksAllocatesNothing) {
    const auto effect = AudioEffect::create(EffectType::Denoiser);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->open(44100, 2), 0);
    std::vector<int16_t> block(2 * 1024);
    auto refill = [&block](int call) {
        for (size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<int16_t>(9000 * std::sin(0.021 * double(i + call * block.size())));
        }
    };
    for (int call = 0; call < 4; ++call) {
        refill(call);
        char* out = nullptr;
        int outSize = 0;
        effect->run(block.data(), 4096, &out, &outSize);
        ASSERT_EQ(out, nullptr);
    }
    test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
    for (int call = 4; call < 100; ++call) {
        refill(call);
        char* out = nullptr;
        int outSize = 0;
        effect->run(block.data(), 4096, &out, &outSize);
        ASSERT_EQ(out, nullptr);
        ASSERT_EQ(outSize, 4096);
    }
    EXPECT_EQ(allocations.count(), 0);
}

}  // namespace
}  // namespace PlimoPlayer
