// Blocks gathered into one engine write: only what follows in the file and
// goes to the same callback joins a run, interleaved stretches each keep
// their own run, a run never outgrows its capacity, and nothing is lost when
// the run ends.
#include "engine/p2p/file/BlockWriteRun.h"

#include "HttpFileFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using plimo_p2p::detail::BlockWriteRun;

std::vector<std::uint8_t> Block(std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

TEST(BlockWriteRun, JoinsOnlyBlocksThatFollowForTheSameCallback) {
    auto first = std::make_shared<test::RecordingFileCallback>();
    auto second = std::make_shared<test::RecordingFileCallback>();
    std::string expected(16 * 1024, '\0');
    {
        BlockWriteRun run;
        // Two pushers' stretches arrive interleaved, one of them with a gap.
        for (const std::int32_t block : {0, 10, 1, 11, 2, 12, 4, 5}) {
            // Each block in its own buffer, gone before the run is written.
            const auto bytes = Block(static_cast<std::uint8_t>(block));
            std::copy(bytes.begin(), bytes.end(), expected.begin() + block * 1024);
            run.Add(first, bytes.data(), 1024, block * 1024);
        }
        const auto other = Block(9);
        run.Add(second, other.data(), 1024, 3 * 1024);
        EXPECT_EQ(first->dataCalls, 0) << "written only when its run ends";
        EXPECT_EQ(second->dataCalls, 0);
    }
    EXPECT_EQ(first->offsets, (std::map<std::int64_t, int>{{0, 1}, {4096, 1}, {10240, 1}}))
        << "a gap ends a run; interleaved stretches keep theirs";
    for (const std::int32_t block : {0, 1, 2, 4, 5, 10, 11, 12}) {
        EXPECT_EQ(first->content.substr(static_cast<std::size_t>(block) * 1024, 1024),
                  expected.substr(static_cast<std::size_t>(block) * 1024, 1024))
            << "block " << block;
    }
    EXPECT_EQ(second->offsets, (std::map<std::int64_t, int>{{3072, 1}})) << "another callback, another run";
}

TEST(BlockWriteRun, WritesTheRunExtendedLongestAgoWhenEveryRunIsTaken) {
    auto callback = std::make_shared<test::RecordingFileCallback>();
    const auto bytes = Block(1);
    BlockWriteRun run;
    // Stretches at 0, 100, 200 and 300; the one at 0 grows again last.
    for (const std::int64_t block : {0, 100, 200, 300, 1, 101, 201, 301, 2})
        run.Add(callback, bytes.data(), 1024, block * 1024);
    EXPECT_EQ(callback->dataCalls, 0);
    run.Add(callback, bytes.data(), 1024, 400 * 1024);
    EXPECT_EQ(callback->offsets, (std::map<std::int64_t, int>{{100 * 1024, 1}}));
    EXPECT_EQ(callback->written, 2 * 1024);
    run.Flush();
    EXPECT_EQ(callback->written, 10 * 1024);
    EXPECT_EQ(callback->dataCalls, 5);
}

TEST(BlockWriteRun, StartsANewRunWhenFull) {
    auto callback = std::make_shared<test::RecordingFileCallback>();
    constexpr std::int64_t kBlocks = BlockWriteRun::kCapacity / 1024 + 1;
    BlockWriteRun run;
    for (std::int64_t block = 0; block < kBlocks; ++block) {
        const auto bytes = Block(static_cast<std::uint8_t>(block));
        run.Add(callback, bytes.data(), 1024, block * 1024);
    }
    run.Flush();
    run.Flush();
    EXPECT_EQ(callback->offsets,
              (std::map<std::int64_t, int>{{0, 1}, {static_cast<std::int64_t>(BlockWriteRun::kCapacity), 1}}));
    EXPECT_EQ(callback->written, kBlocks * 1024) << "a second flush writes nothing again";
}

}  // namespace
