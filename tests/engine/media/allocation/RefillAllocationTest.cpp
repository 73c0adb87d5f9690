// The refill path runs on the audio device's thread 10 times a second; it
// must never allocate. This program counts every allocation while a player
// plays through an untimed device.
#include "engine/media/output/AudioPlayer.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace {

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
    const auto waitForReads = [](int target) {
        for (int i = 0; i < 5000 && gReads < target; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return gReads >= target;
    };
    ASSERT_TRUE(waitForReads(20));  // warmed up: every lazy buffer exists
    long allocations = 0;
    {
        const test::CountedAllocations counted(test::CountedAllocations::Scope::kEveryThread);
        ASSERT_TRUE(waitForReads(gReads + 200));
        allocations = counted.count();
    }
    EXPECT_EQ(allocations, 0);
    player->stop();
    unsetenv("PLIMO_AUDIO_SINK");
}
