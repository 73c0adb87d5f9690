// The electric voice runs on the audio thread for every block: every
// buffer exists from its open, so once it plays, 1024-frame blocks must
// never allocate, at segment ends included.
#include "engine/effects/AudioEffect.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace PlimoPlayer {
namespace {

// A held 230 Hz sung-like tone, which the correction raises to 233.08 Hz
// (so that blocks come out shorter and stay in place).
void refillHeldNote(std::vector<int16_t>& block, int call) {
    const int frames = static_cast<int>(block.size()) / 2;
    for (int i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * 230.0 * double(call * frames + i) / 44100.0;
        double value = 0.0;
        for (int k = 1; k <= 8; ++k) value += std::sin(k * phase) / k;
        block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(4000.0 * value);
    }
}

TEST(ElectricAllocation, PlayingAcrossSegmentEndsAllocatesNothing) {
    for (const bool correction : {false, true}) {
        SCOPED_TRACE(correction ? "correction on" : "correction off");
        const auto effect = AudioEffect::create(EffectType::Electric);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->open(44100, 2), 0);
        effect->setEnable(correction);
        std::vector<int16_t> block(2 * 1024);
        int shortened = 0;
        auto play = [&](int call) {
            refillHeldNote(block, call);
            char* out = nullptr;
            int outSize = 0;
            effect->run(block.data(), 4096, &out, &outSize);
            EXPECT_EQ(out, nullptr) << call;
            if (call >= 85 && outSize < 4096) ++shortened;
        };
        // The first segment fills (80 blocks), then it plays.
        for (int call = 0; call < 85; ++call) play(call);
        test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
        // Two more segment ends, where the ratios are collected.
        for (int call = 85; call < 260; ++call) play(call);
        EXPECT_EQ(allocations.count(), 0);
        // Retuned blocks of the second segment on, when correcting.
        if (correction) EXPECT_GT(shortened, 90);
        else EXPECT_EQ(shortened, 0);
    }
}

}  // namespace
}  // namespace PlimoPlayer
