// Block intake: which blocks count, filler turned away once per block, each
// block written once, and a failure reported once.
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "HttpFileFixture.h"
#include "ManagerFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;

// 5000 bytes: blocks 0 to 3 of 1024 bytes and a last one of 904.
constexpr std::int64_t kSize = 5000;

// Values step by 13 modulo 256, from 7 to 20 to 33, so the result is never taken for uniform
// filler. The sequence repeats after 256 bytes, so 1024-byte blocks with the same seed are
// identical; tests that need different blocks pass different seeds.
std::vector<std::uint8_t> Content(std::size_t length, std::uint8_t seed = 7) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    return bytes;
}

// One started file of known size, without a network or URLs, so blocks arrive only when a test
// hands them in.
class DownloadFileIntakeTest : public testing::Test {
protected:
    // The callback goes into the parameters before `Init`. It is declared after `file_`, but all
    // members exist by the time this runs.
    void SetUp() override {
        auto params = test::ManagerFileParams(0x21, {}, kSize);
        params.callback = callback_;
        ASSERT_TRUE(file_.Init(1, params));
        file_.Start();
    }

    CFtpManagerImpl manager_;
    DownloadFile file_{manager_, nullptr};
    std::shared_ptr<test::RecordingFileCallback> callback_ = std::make_shared<test::RecordingFileCallback>();
};

// The last block must be exactly 5000 - 4 * 1024 = 904 bytes; being longer is refused just as
// being shorter is.
TEST_F(DownloadFileIntakeTest, OnlyWholeBlocksAndTheExactLastBlockCount) {
    struct Case {
        const char* what;
        std::int32_t block;
        std::int32_t length;
        bool taken;
    };
    // The two valid blocks come last, with the inner one first. The content check reads from the
    // block's offset to the end of what is stored, so block 2 has to be checked before block 4 is
    // there.
    for (const Case& c : {Case{"negative index", -1, 1024, false}, Case{"short inner block", 1, 1000, false},
                          Case{"long inner block", 1, 1025, false}, Case{"whole last block", 4, 1024, false},
                          Case{"last block too short", 4, 903, false}, Case{"beyond the file", 5, 1024, false},
                          Case{"inner block", 2, 1024, true}, Case{"exact last block", 4, 904, true}}) {
        SCOPED_TRACE(c.what);
        // The callback counts over all rows, so each row looks at the difference.
        const std::int32_t before = callback_->dataCalls;
        const auto bytes = Content(static_cast<std::size_t>(c.length));
        file_.OnBlockReceived(30, c.block, bytes.data(), c.length);
        EXPECT_EQ(callback_->dataCalls - before, c.taken ? 1 : 0);
        if (c.taken) {
            EXPECT_EQ(callback_->content.substr(static_cast<std::size_t>(c.block) * 1024),
                      std::string(bytes.begin(), bytes.end()));
        }
    }
    ASSERT_EQ(callback_->infos.size(), 1U) << "the file info goes out once, with the first valid block";
    EXPECT_EQ(callback_->infos[0], std::make_pair(kSize, std::int64_t{0}));
}

// For each filler, source 40 sends it twice and is refused both times, then source 41 sends the
// same bytes and they are accepted. A second, different source is what turns filler into content.
TEST_F(DownloadFileIntakeTest, FillerIsRefusedOnceAndADuplicateIsWrittenOnce) {
    std::vector<std::uint8_t> pattern(1024);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = std::array<std::uint8_t, 4>{0x6C, 0x2C, 0x2F, 0x27}[i % 4];
    const std::vector<std::vector<std::uint8_t>> fillers{std::vector<std::uint8_t>(1024, 0x00),
                                                         std::vector<std::uint8_t>(1024, 0xFF), pattern};
    for (std::size_t i = 0; i < fillers.size(); ++i) {
        SCOPED_TRACE(i);
        const auto block = static_cast<std::int32_t>(i);
        file_.OnBlockReceived(40, block, fillers[i].data(), 1024);
        // `count` looks without inserting; reading the map with brackets would create an entry and
        // spoil the later checks.
        EXPECT_EQ(callback_->offsets.count(block * 1024), 0U) << "filler from a first source is not stored";
        file_.OnBlockReceived(40, block, fillers[i].data(), 1024);
        EXPECT_EQ(callback_->offsets.count(block * 1024), 0U) << "the same source's filler again is not content";
        file_.OnBlockReceived(41, block, fillers[i].data(), 1024);
        EXPECT_EQ(callback_->offsets.count(block * 1024), 1U) << "a block that already had filler takes it as content";
    }
    // Only the start of a short last block is compared.
    const std::vector<std::uint8_t> zeros(904, 0);
    file_.OnBlockReceived(44, 4, zeros.data(), 904);
    EXPECT_EQ(callback_->offsets.count(4096), 0U);

    const auto bytes = Content(1024);
    // Two sources send the same ordinary block, and its offset 3 * 1024 = 3072 must have been
    // written once.
    file_.OnBlockReceived(42, 3, bytes.data(), 1024);
    file_.OnBlockReceived(43, 3, bytes.data(), 1024);
    EXPECT_EQ(callback_->offsets[3072], 1) << "a block received twice reaches the engine once";
}

TEST_F(DownloadFileIntakeTest, AnHttpPieceIsWrittenInRunsAroundBlocksItMayNotWrite) {
    // Blocks 0 to 4 in one piece: block 1 already came from a peer, block 3
    // is filler. Blocks 0, 2 and 4 reach the engine, each as its own run.
    std::vector<std::uint8_t> piece = Content(static_cast<std::size_t>(kSize));
    // Block 1 has to be there before the piece arrives, so that the piece meets a block it may not
    // write again.
    file_.OnBlockReceived(30, 1, piece.data() + 1024, 1024);
    std::fill(piece.begin() + 3 * 1024, piece.begin() + 4 * 1024, 0);
    // The last argument is the slot. The blocks are checked after a pass, as `Run` follows each
    // piece here.
    file_.OnHttpData(0, piece.data(), static_cast<std::int32_t>(piece.size()), 2);
    file_.Run(false);
    EXPECT_EQ(callback_->offsets, (std::map<std::int64_t, int>{{0, 1}, {1024, 1}, {2048, 1}, {4096, 1}}));
    // Blocks 0, 1 and 2 give 3072 bytes and block 4 gives 904, together 3976; block 3 is still
    // absent.
    EXPECT_EQ(callback_->Written(), 4 * 1024 - 120);

    // The same piece again from another slot: only the block once taken
    // for filler is new, as content now that its filler source is known.
    file_.OnHttpData(0, piece.data(), static_cast<std::int32_t>(piece.size()), 3);
    file_.Run(false);
    EXPECT_EQ(callback_->offsets[3072], 1);
    // One call for the peer's block 1, three for the runs 0, 2 and 4, and one for block 3 from the
    // second piece. The other repeated blocks add none.
    EXPECT_EQ(callback_->dataCalls, 5);
}

// The block number is the seed, so the blocks differ from each other. The last one completes the
// 5000 bytes, after which the file holds no segments.
TEST_F(DownloadFileIntakeTest, CompletingTheFileEmptiesTheSegments) {
    for (std::int32_t block = 0; block < 5; ++block) {
        const auto bytes = Content(block == 4 ? 904 : 1024, static_cast<std::uint8_t>(block));
        file_.OnBlockReceived(3, block, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    EXPECT_EQ(callback_->Written(), kSize);
    EXPECT_FALSE(file_.HasSegments());
}

// Code 0 changes nothing, so the segments remain. The first real code is reported with its flag
// and drops the segments; the 15 that follows is swallowed because a failure was already reported.
TEST_F(DownloadFileIntakeTest, FailIsReportedOnceAndNotForCodeZero) {
    file_.Fail(0, true);
    EXPECT_TRUE(callback_->fails.empty());
    EXPECT_TRUE(file_.HasSegments());
    file_.Fail(14, true);
    file_.Fail(15, false);
    ASSERT_EQ(callback_->fails.size(), 1U);
    EXPECT_EQ(callback_->fails[0], std::make_pair(14, true));
    EXPECT_FALSE(file_.HasSegments());
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kDownloading) << "a failed file keeps running";
}

}  // namespace
