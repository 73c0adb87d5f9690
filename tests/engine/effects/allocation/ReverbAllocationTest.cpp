// The reverb stage runs on the audio thread for every block; once its first
// call has sized the queues it must never allocate there. This program
// counts every allocation made on the calling thread.
#include "engine/effects/dsp/ReverbStage.h"
#include "engine/effects/dsp/Reverberator.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace PlimoPlayer {
namespace {

TEST(ReverbAllocation, SteadyPlayAndSameSizeReconfigurationAllocateNothing) {
    auto stage = std::make_unique<ReverbStage>();
    stage->setStereoLayout(2);
    std::vector<float> block(2 * 1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0.5f * std::sin(0.01f * float(i));
    stage->process(block.data(), 1024);

    test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
    for (int call = 0; call < 100; ++call) stage->process(block.data(), 1024 - (call % 3) * 100);
    // 44.1 and 48 kHz need the same memory: the switch only clears it.
    stage->setSampleRate(48000);
    stage->setSampleRate(44100);
    stage->reconfigure();
    for (int call = 0; call < 20; ++call) stage->process(block.data(), 1024);
    EXPECT_EQ(allocations.count(), 0);
    EXPECT_TRUE(stage->ready());
}

}  // namespace
}  // namespace PlimoPlayer
