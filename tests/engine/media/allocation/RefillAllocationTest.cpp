// The refill path runs on the audio device's thread 10 times a second; it
// must never allocate. This program counts every allocation while a player
// plays through an untimed device.
#include "engine/media/output/AudioPlayer.h"

#include "support/AllocationCounter.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

/// Refills after which every lazy buffer exists: the start primes a few
/// and the device has consumed well over one since.
constexpr int kWarmUpRefills = 20;
/// Refills the count covers.
constexpr int kCountedRefills = 200;

std::atomic<int> gReads{0};

std::int32_t readPcm(void*, void* buffer, std::int32_t capacity) {
    gReads.fetch_add(1, std::memory_order_relaxed);
    std::memset(buffer, 1, static_cast<std::size_t>(capacity));
    return capacity;
}

}  // namespace

TEST(RefillAllocation, SteadyPlaybackAllocatesNothing) {
    setenv("PLIMO_AUDIO_SINK", "null:untimed", 1);
    const PlimoPlayer::AudioPlayerFormat format{44100, 2, 16, 0, 0};
    std::unique_ptr<PlimoPlayer::AudioPlayer> player(
        PlimoPlayer::createAudioPlayer(nullptr, readPcm, nullptr, &format, 0));
    ASSERT_EQ(player->prepare(), 0);
    player->start(false);
    // Made before the count starts, since making a std::function may allocate.
    int readsWanted = kWarmUpRefills;
    const std::function<bool()> readsReached = [&readsWanted] { return gReads >= readsWanted; };
    ASSERT_TRUE(test::waitUntil(readsReached));
    long allocations = 0;
    {
        const test::CountedAllocations counted(test::CountedAllocations::Scope::kEveryThread);
        readsWanted = gReads + kCountedRefills;
        ASSERT_TRUE(test::waitUntil(readsReached));
        allocations = counted.count();
    }
    EXPECT_EQ(allocations, 0);
    player->stop();
    unsetenv("PLIMO_AUDIO_SINK");
}
