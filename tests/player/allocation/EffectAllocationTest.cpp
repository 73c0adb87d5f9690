// The effect chain runs on the audio player's thread for every block; the
// effects the manager makes must never allocate there. This program counts
// every allocation made on the thread that runs the chain.
#include "engine/effects/KrAIT3DEffect.h"
#include "engine/media/output/EffectChain.h"
#include "player/effects/ZQPlayManager_Effect.h"

#include "support/AllocationCounter.h"
#include "support/MusicSignal.h"
#include "support/Wait.h"

#include "RecordingPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kFrames = 1024;
constexpr int kWarmUpBlocks = 50;
constexpr int kCountedBlocks = 200;

// At the renderer's own rate, and at one the 3D effect converts from and to.
class EffectAllocation : public ::testing::TestWithParam<int> {};

TEST_P(EffectAllocation, ChainOfTheManagersEffectsAllocatesNothingOnceWarm) {
    const int kRate = GetParam();
    ZQPlayManager_Effect manager;
    const auto player = std::make_shared<test::RecordingPlayer>();
    manager.addEffectToPlayer(player);

    // Every effect on, each with a record of its own.
    const std::int32_t bands[] = {4, 3, 1, 0, -1, -2, 0, 2, 3, 4};
    manager.setEqValue(std::make_shared<EQValue>(EQValue::initWithName("test", bands)));
    manager.setSurround(0.5);
    manager.setBass(0.3);
    manager.setVolumeBoostEnergy(80);
    manager.setDynamicBass(true);
    manager.setClearVoice(true);
    manager.setUseLibAudioEffx(true);
    manager.setKrait3d(true);
    const auto effects = player->effects();
    ASSERT_FALSE(effects.empty());
    // The two equalisers the manager does not make, as the chain runs them
    // on tracks whose effects are restricted. Made before the chain, which
    // holds them by pointer.
    const auto fiveBand = PlimoPlayer::AudioEffect::create(PlimoPlayer::EffectType::IIREqualizer);
    const auto shelves = PlimoPlayer::AudioEffect::create(PlimoPlayer::EffectType::Equalize);
    ASSERT_TRUE(fiveBand && shelves);
    PlimoPlayer::EffectChain chain;
    for (const auto& [effect, track] : effects) {
        effect->setEnable(true);
        ASSERT_TRUE(chain.add(effect, kRate, kChannels)) << effect->name();
    }
    // The 3D effect builds its renderer on its own thread; warm means built.
    const auto krait = std::find_if(effects.begin(), effects.end(), [](const auto& entry) {
        return dynamic_cast<PlimoPlayer::KrAIT3DEffect*>(entry.first) != nullptr;
    });
    ASSERT_NE(krait, effects.end());
    auto* const krait3d = dynamic_cast<PlimoPlayer::KrAIT3DEffect*>(krait->first);
    ASSERT_TRUE(test::waitUntil([&] { return krait3d->hasRenderer(); })) << "no renderer in time";
    ASSERT_TRUE(chain.add(fiveBand.get(), kRate, kChannels));
    ASSERT_TRUE(chain.add(shelves.get(), kRate, kChannels));
    const std::int32_t fiveBandRecord[] = {0, 1, 40, 20, 0, -30, 10, 60, 80, 0, -20, 30, 5};
    std::vector<char> fiveBandBytes(sizeof fiveBandRecord);
    std::memcpy(fiveBandBytes.data(), fiveBandRecord, sizeof fiveBandRecord);
    const PlimoPlayer::effect_param_t fiveBandParam{8, 44, fiveBandBytes.data()};
    ASSERT_EQ(fiveBand->setParameter(&fiveBandParam), 0);
    const std::int32_t shelfKey = 1;
    const double shelfValues[] = {3, -2, 4, -1, 2, 150, 400, 1200, 3500, 8000};
    std::vector<char> shelfBytes(sizeof shelfKey + sizeof shelfValues);
    std::memcpy(shelfBytes.data(), &shelfKey, sizeof shelfKey);
    std::memcpy(shelfBytes.data() + sizeof shelfKey, shelfValues, sizeof shelfValues);
    const PlimoPlayer::effect_param_t shelfParam{4, 80, shelfBytes.data()};
    ASSERT_EQ(shelves->setParameter(&shelfParam), 0);

    const std::vector<short> source = test::musicLikeStereo(kRate, 10);
    std::vector<short> block(kFrames * kChannels);
    const int bytes = static_cast<int>(block.size() * sizeof(short));
    size_t at = 0;
    const auto runBlock = [&] {
        std::copy_n(source.begin() + at, block.size(), block.begin());
        at = (at + block.size()) % (source.size() - block.size());
        PlimoPlayer::EngineBytes adopted;
        char* out = nullptr;
        return chain.run(reinterpret_cast<char*>(block.data()), bytes, false, &adopted, &out);
    };
    for (int i = 0; i < kWarmUpBlocks; ++i) runBlock();

    int produced = 0;
    long allocations = 0;
    {
        // Per thread: the manager's dips and the controller's event thread
        // may allocate on their own threads while the chain runs.
        const test::CountedAllocations counted(test::CountedAllocations::Scope::kThisThread);
        for (int i = 0; i < kCountedBlocks; ++i) produced += runBlock();
        allocations = counted.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(produced, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, EffectAllocation, ::testing::Values(44100, 48000));

}  // namespace
