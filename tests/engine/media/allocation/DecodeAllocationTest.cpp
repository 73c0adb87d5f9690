// The decode thread hands one PCM block per decoded frame to the player's
// thread. Once the output has run a while, those blocks must be reused
// rather than taken from the heap and freed on the other thread. This
// program counts block-sized allocations in every thread while a song is
// pulled through the output.
#include "../OutputFixture.h"
#include "engine/media/output/BufferThresholds.h"

#include "support/AllocationCounter.h"
#include "support/GeneratedMedia.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Well below a decoded frame; above the small objects a packet brings.
constexpr std::size_t kBlockSized = 1024;
constexpr int kSecondBytes = 44100 * 4;

// Pulls `seconds` of audio through the output; false when it ended first.
bool pullSeconds(PlimoPlayer::CacheAudioOutput& output, int seconds) {
    std::vector<char> buffer(4410 * 4);
    long pulled = 0;
    const bool enough = test::waitUntil(
        [&] {
            const int n = output.read(buffer.data(), static_cast<int>(buffer.size()));
            if (n > 0) pulled += n;
            return n < 0 || pulled >= long{seconds} * kSecondBytes;
        },
        std::chrono::seconds(30));
    return enough && pulled >= long{seconds} * kSecondBytes;
}

}  // namespace

TEST(DecodeAllocation, SteadyDecodingReusesItsBlocks) {
    // FLAC blocks go to the ring as decoded; MP3 ones pass the resampler
    // first (planar to interleaved).
    for (const char* name : {"long.flac", "long.mp3"}) {
        test::OutputFixture fixture(test::generatedMedia(name));
        ASSERT_TRUE(fixture.ready()) << name;
        // Pre-buffering fills the ring up to its high-water mark (2 s), so
        // every block ever in flight at once exists when open returns,
        // however fast the test pulls afterwards.
        PlimoPlayer::AudioTypeInfo_ info;
        info.startBufferMs = 2000;
        info.maxBufferMs = 2000;
        PlimoPlayer::CacheAudioOutput& output = fixture.makeOutput(PlimoPlayer::kProfileNoUrl, 0, 0, info);
        ASSERT_EQ(output.params().sampleRate, 44100) << name;
        ASSERT_EQ(output.open(false, 0, 0), 0) << name;
        ASSERT_TRUE(pullSeconds(output, 4)) << name;
        long allocations = 0;
        {
            const test::CountedAllocations counted(test::CountedAllocations::Scope::kEveryThread, kBlockSized);
            ASSERT_TRUE(pullSeconds(output, 20)) << name;
            allocations = counted.count();
        }
        // Hundreds of frames went by, so without reuse there would be
        // hundreds of blocks. The player's block and the one being converted
        // may be in flight beside a full ring, and on a loaded machine the
        // threads can interleave so that one more is; a handful at most.
        EXPECT_LE(allocations, 4) << name;
        output.stop();
    }
}
