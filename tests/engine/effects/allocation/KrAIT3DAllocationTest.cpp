// The 3D effect runs on the audio thread for every block: once its renderer
// is installed and its queues and conversion buffers have grown to the
// largest block, it must never allocate there, converting or not.
#include "engine/effects/KrAIT3DEffect.h"

#include "support/AllocationCounter.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace PlimoPlayer {
namespace {

TEST(KrAIT3DAllocation, WarmEffectAllocatesNothingPerBlock) {
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        KrAIT3DEffect krait;
        ASSERT_EQ(krait.open(rate, 2), 0);
        krait.setEnable(false);
        krait.setEnable(true);
        ASSERT_TRUE(test::waitUntil([&] { return krait.hasRenderer(); })) << "no renderer in time";

        const int largest = rate / 10;
        std::vector<int16_t> source(size_t(largest) * 2);
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<int16_t>(9000 * std::sin(0.017 * double(i)));
        std::vector<int16_t> block = source;
        // The output's blocks vary in length, up to 100 ms.
        const auto runCall = [&](int call) {
            block = source;
            const int frames = largest - (call % 4) * (largest / 5);
            char* out = nullptr;
            int outSize = 0;
            krait.run(block.data(), frames * 4, &out, &outSize);
            return out == nullptr;
        };
        for (int call = 0; call < 60; ++call) runCall(call);

        bool inPlace = true;
        test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
        for (int call = 0; call < 200; ++call) inPlace = runCall(call) && inPlace;
        EXPECT_EQ(allocations.count(), 0);
        EXPECT_TRUE(inPlace);
    }
}

}  // namespace
}  // namespace PlimoPlayer
