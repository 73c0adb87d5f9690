// Blocks gathered into one engine write: only what follows in the file and
// goes to the same callback joins a run, a run never outgrows its capacity,
// and nothing is lost when the run ends.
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
    std::string expected(6 * 1024, '\0');
    {
        BlockWriteRun run;
        for (const std::int32_t block : {0, 1, 2, 4, 5}) {
            // Each block in its own buffer, gone before the run is written.
            const auto bytes = Block(static_cast<std::uint8_t>(block));
            std::copy(bytes.begin(), bytes.end(), expected.begin() + block * 1024);
            run.Add(first, bytes.data(), 1024, block * 1024);
        }
        const auto other = Block(9);
        run.Add(second, other.data(), 1024, 6 * 1024);
        EXPECT_EQ(first->offsets, (std::map<std::int64_t, int>{{0, 1}, {4096, 1}})) << "a gap ends a run";
        EXPECT_EQ(second->dataCalls, 0) << "written only when its run ends";
    }
    EXPECT_EQ(first->content.substr(0, 3 * 1024), expected.substr(0, 3 * 1024));
    EXPECT_EQ(first->content.substr(4 * 1024), expected.substr(4 * 1024, 2 * 1024));
    EXPECT_EQ(second->offsets, (std::map<std::int64_t, int>{{6144, 1}})) << "another callback, another run";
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
