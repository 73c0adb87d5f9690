// Size votes of peers while the size is unknown, and the decision that a
// download cannot go on, on files whose records are handed to them.
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "AdapterFixture.h"
#include "HttpFileFixture.h"
#include "TraceLines.h"
#include "file/TickControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using plimo_p2p::detail::SeaFile;
using plimo_p2p::detail::TPeerInfo;
using plimo_p2p::detail::TResponseSourceInfo;
using test::p2p::kFileHash;
using Fails = std::vector<std::pair<std::int32_t, bool>>;

// Files here are built with a null network, so the cases turn on whether a URL is present, not on
// what it serves.
constexpr char kFailureUrl[] = "http://cdn.example/song.mp3";
// 4 GiB - 5, the most a 32-bit size field can claim short of its sentinels.
constexpr std::int64_t kLiedSize = 0xFFFFFFFBLL;

// `url` replaces the URL list with one entry; without it the list stays as `TestFileParams` left
// it. A `size` of 0 starts the file with its size unknown, which is what lets votes decide it.
plimo_p2p::P2PFileParams Params(std::int32_t primary, bool url, std::int64_t size) {
    auto params = test::p2p::TestFileParams(primary, size);
    if (url) params.urls = {kFailureUrl};
    return params;
}

// An answer of `family`: `listed` entries announced, `peers` carried.
TResponseSourceInfo Answer(std::uint8_t family, std::uint32_t listed, std::vector<TPeerInfo> peers = {}) {
    // `listed` goes into `sourceCount` by itself and is not derived from `peers`, so a case can
    // announce 60 sources and carry none. The status is 144; the refusal case overwrites it.
    TResponseSourceInfo info;
    info.hash = kFileHash;
    info.status = 144;
    info.family = family;
    info.sources = std::move(peers);
    info.sourceCount = listed;
    return info;
}

// The port follows from the id, so Peer(7) gets 4007 and Peer(8) gets 4008: the two differ in id
// and port although they share an address. Ids above 61535 would wrap in the 16-bit port.
TPeerInfo Peer(std::uint64_t id) {
    TPeerInfo peer;
    peer.peerId = id;
    peer.addr = communicate::TInAddr::FromIPv4String("10.0.0.9");
    peer.port = static_cast<std::uint16_t>(4000 + id);
    peer.family = 1;
    return peer;
}

// Builds files without a network and feeds them votes and answers by hand. The manager, trace
// buffer and callback live as long as one test, so the table tests below must reset what they read
// between rows.
class DownloadFileFailureTest : public testing::Test {
protected:
    // Copies the parameters because the callback has to be in them before `Init`. The check is an
    // EXPECT, since an ASSERT cannot be used in a function that returns a value. The returned file
    // was built on `manager_`, so it must go before the fixture does.
    std::unique_ptr<DownloadFile> StartFile(const plimo_p2p::P2PFileParams& params) {
        auto file = std::make_unique<DownloadFile>(manager_, nullptr);
        auto withCallback = params;
        withCallback.callback = callback_;
        EXPECT_TRUE(file->Init(1, withCallback));
        file->Start();
        return file;
    }

    // Declared before `manager_`, so the manual clock is in place when the manager is constructed
    // and is still there when it is destroyed.
    test::ManualClockScope clock_;
    test::TraceLines traces_;
    CFtpManagerImpl manager_;
    std::shared_ptr<test::RecordingFileCallback> callback_ = std::make_shared<test::RecordingFileCallback>();
};

// Three equal votes settle the size. Fewer settle it only through `DecideSizeFromVotes(true)`: two
// equal votes are enough beside a URL, and a single vote is enough when there is no URL.
TEST_F(DownloadFileFailureTest, SizeVotes) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> votes;  // one peer each
        bool url;
        bool decided;       // what the last vote answers
        std::int64_t size;  // the size afterwards
        Fails fails;
        bool allowFew;  // then `DecideSizeFromVotes(true)`
        std::int64_t sizeAfterFew;
    };
    // `decided` and `size` are separate results. Five different sizes answer true with the size
    // still 0, because the vote is over without a winner and the file fails with 15; two equal
    // votes answer false because a third may still come.
    const Case cases[] = {
        {"three agree", {5000, 5000, 5000}, true, true, 5000, {}, false, 5000},
        {"three of six after two others", {7000, 5000, 5000, 5000}, true, true, 5000, {}, false, 5000},
        {"five different sizes: decided without a size", {1, 2, 3, 4, 5}, true, true, 0, {{15, false}}, false, 0},
        {"nonpositive sizes are not votes", {0, -5, 5000, 5000}, true, false, 0, {}, true, 5000},
        {"two votes wait for a third, few allowed take them", {5000, 5000}, true, false, 0, {}, true, 5000},
        {"two sizes: few allowed take neither", {5000, 6000}, false, false, 0, {}, true, 0},
        {"one vote with a URL", {5000}, true, false, 0, {}, true, 0},
        {"one vote without a URL", {5000}, false, false, 0, {}, true, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The callback is shared by the rows, so a failure left from an earlier row would be
        // counted here.
        callback_->fails.clear();
        const auto file = StartFile(Params(1, c.url, 0));
        bool decided = false;
        // Ids count up from 100, so each size comes from a different peer, and none of them is the
        // 999 used below.
        std::uint64_t peer = 100;
        // Only the answer to the last vote is kept; earlier answers are not checked.
        for (const std::int64_t size : c.votes) decided = file->AddSizeVote(peer++, size);
        EXPECT_EQ(decided, c.decided);
        EXPECT_EQ(file->GetFileSize(), c.size);
        EXPECT_EQ(callback_->fails, c.fails);
        EXPECT_EQ(file->HasSegments(), c.size > 0) << "a winner builds the segments";
        if (c.allowFew) {
            // True is expected only when a size came out: {5000, 6000} gives false and leaves 0.
            EXPECT_EQ(file->DecideSizeFromVotes(true), c.sizeAfterFew > 0);
            EXPECT_EQ(file->GetFileSize(), c.sizeAfterFew);
        }
        // Reached whether three votes or the few-votes call settled the size. Rows that skip that
        // call still fill in `sizeAfterFew`, because the last check here compares against it.
        if (file->GetFileSize() > 0) {
            EXPECT_FALSE(file->AddSizeVote(999, 1234)) << "once known, no vote is taken";
            EXPECT_TRUE(file->DecideSizeFromVotes(false));
            EXPECT_EQ(file->GetFileSize(), c.sizeAfterFew);
        }
    }
}

// Each row sets up one file, hands it votes and answers, then runs a single pass and looks at
// which failure, if any, was reported. An empty `fails` means the file still has something to wait
// for or a way to go on.
TEST_F(DownloadFileFailureTest, FailureDecision) {
    struct Case {
        const char* what;
        std::int32_t primary;
        bool url;
        bool pureP2p;
        std::int64_t size;
        std::int32_t quotaMode;
        std::int32_t searchLimit;
        std::vector<TResponseSourceInfo> answers;
        std::vector<std::int64_t> votes;
        Fails fails;
        std::string trace;
        std::int64_t sizeAfter;
    };
    // Status 147 with `extended` set is what the file reports as failure 12, even though a URL is
    // present in that row.
    TResponseSourceInfo refusal = Answer(1, 0);
    refusal.status = 147;
    refusal.extended = 1;
    // Both families stand at reason 3 here, although the rows using this text deliver an answer
    // for family 1 only.
    const std::string poor = "P2P failed, error: pc 3, mobile 3";
    // In the rows with two sizes, the question is whether three equal votes are still possible.
    // One of the two sizes has one vote, so two listed peers could bring it to three and the file
    // waits, while one listed peer could bring it only to two and the file fails with 15. A URL
    // also keeps it waiting.
    const Case cases[] = {
        {"HTTP alive and the size known", 1, true, false, 5000, 0, 5, {Answer(1, 0)}, {}, {}, "", 5000},
        {"no URL, a poor answer", 1, false, false, 5000, 0, 5, {Answer(1, 0)}, {}, {{3, false}}, poor, 5000},
        {"pure P2P with a URL", 1, true, true, 5000, 0, 5, {Answer(1, 0)}, {}, {{3, false}}, poor, 5000},
        {"a URL but no size", 1, true, false, 0, 0, 5, {Answer(1, 0)}, {}, {{3, false}}, poor, 0},
        {"a listed peer is still a candidate",
         1,
         false,
         false,
         5000,
         0,
         5,
         {Answer(1, 1, {Peer(7)})},
         {},
         {},
         "",
         5000},
        {"the first search is unanswered", 1, false, false, 5000, 0, 5, {}, {}, {}, "", 5000},
        {"a refusal while HTTP carries on, size unknown",
         1,
         true,
         false,
         0,
         0,
         5,
         {refusal},
         {},
         {{12, false}},
         "Can't p2p by seafile resource auth fail: 12",
         0},
        {"rich answers up to the limit: reason 1",
         1,
         false,
         false,
         5000,
         0,
         1,
         {Answer(1, 60)},
         {},
         {{1, false}},
         "P2P failed, error: pc 1, mobile 3",
         5000},
        {"second family primary: its reason, the other not asked",
         2,
         false,
         false,
         5000,
         0,
         1,
         {Answer(2, 60)},
         {},
         {{1, false}},
         "P2P failed, error: pc 3, mobile 1",
         5000},
        {"quota mode 1: the other family may still search",
         1,
         false,
         false,
         5000,
         1,
         5,
         {Answer(1, 0)},
         {},
         {},
         "",
         5000},
        {"one vote without a URL settles the size, then fails",
         1,
         false,
         false,
         0,
         0,
         5,
         {Answer(1, 0)},
         {6000},
         {{3, false}},
         poor,
         6000},
        {"one vote with a URL settles nothing", 1, true, false, 0, 0, 5, {Answer(1, 0)}, {6000}, {{3, false}}, poor, 0},
        {"two sizes and nobody left to ask: 15 before the searches run out",
         1,
         false,
         false,
         0,
         0,
         5,
         {},
         {6000, kLiedSize},
         {{15, false}},
         "",
         0},
        {"two sizes and two listed peers to ask: waits",
         1,
         false,
         false,
         0,
         0,
         5,
         {Answer(1, 2, {Peer(7), Peer(8)})},
         {6000, kLiedSize},
         {},
         "",
         0},
        {"two sizes, one listed peer cannot make three: 15",
         1,
         false,
         false,
         0,
         0,
         5,
         {Answer(1, 1, {Peer(7)})},
         {6000, kLiedSize},
         {{15, false}},
         "",
         0},
        {"two sizes while HTTP may still tell: waits", 1, true, false, 0, 0, 5, {}, {6000, kLiedSize}, {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        callback_->fails.clear();
        // Drains the lines of earlier rows, so their text cannot satisfy the `Contains` checks
        // below.
        traces_.Take();
        plimo_p2p::P2PManagerParams limits;
        limits.searchCountLimit = c.searchLimit;
        // The limit sits in the shared manager, so each row sets its own before its file starts.
        // With a limit of 1, a rich answer already exhausts the searches and gives reason 1.
        ASSERT_TRUE(manager_.SetParams(limits));
        const auto file = StartFile(Params(c.primary, c.url, c.size));
        file->SetPureP2p(c.pureP2p);
        file->SetQuota(c.quotaMode, 0);
        std::uint64_t peer = 100;
        // Votes and answers all go in before the one pass, so `Run` judges them together. That is
        // how a single vote of 6000 without a URL first settles the size and then still ends in
        // failure 3.
        for (const std::int64_t size : c.votes) file->AddSizeVote(peer++, size);
        for (const auto& answer : c.answers) file->OnReceiveSeaFile(answer);
        file->Run(false);
        EXPECT_EQ(callback_->fails, c.fails);
        // An empty `trace` asks for no particular text; it does not check that nothing was traced.
        if (!c.trace.empty()) {
            EXPECT_TRUE(traces_.Contains(c.trace));
        }
        EXPECT_EQ(file->GetFileSize(), c.sizeAfter);
        if (c.fails.empty()) continue;
        // The text says that no source could be obtained and that a retry follows in five minutes.
        // Rows without a failure have already left through the `continue`.
        EXPECT_TRUE(traces_.Contains("无法获取源，五分钟以后重试"));
        // Both families are checked even where one was never answered, since a failure puts both
        // searches on their timers.
        for (const std::int32_t family : {1, 2}) {
            EXPECT_EQ(file->GetSearch(family).GetTimerState(), SeaFile::kTimerRunning) << "both searches wait";
        }
    }
}

// A poor answer without a URL fails the file with 3. Two further waits then pass, and the callback
// must still hold that one entry while the status stays downloading.
TEST_F(DownloadFileFailureTest, FailureIsReportedOnceAndTheFileRunsOn) {
    const auto file = StartFile(Params(1, false, 5000));
    file->OnReceiveSeaFile(Answer(1, 0));
    file->Run(false);
    ASSERT_EQ(callback_->fails, (Fails{{3, false}}));
    // Stops one tick short of 300000 ms, where the count of sent searches must still be 1; the
    // single tick further down completes the five minutes.
    test::advanceTicks(clock_, 299999);
    file->Run(false);
    EXPECT_EQ(file->GetSearch(1).GetSent(), 1) << "the searches wait five minutes";
    test::advanceTicks(clock_, 1);
    file->Run(false);
    test::advanceTicks(clock_, 300000);
    file->Run(false);
    EXPECT_EQ(callback_->fails.size(), 1U) << "found again, not reported again";
    EXPECT_EQ(file->GetStatus(), DownloadFile::kDownloading);
}

// Gives a complete file the same poor answer that fails the file in the test above.
TEST_F(DownloadFileFailureTest, AFinishedFileDoesNotFail) {
    const auto file = StartFile(Params(1, false, 5000));
    // The fill value is neither 0x00 nor 0xFF, because a block full of either would be refused as
    // filler from a first source and the file would not complete.
    const std::vector<std::uint8_t> bytes(1024, 0x5A);
    // Four blocks of 1024 bytes and a last one of 904 make 5000. The last call passes the same
    // buffer with the shorter length.
    for (std::int32_t block = 0; block < 5; ++block)
        file->OnBlockReceived(30, block, bytes.data(), block == 4 ? 904 : 1024);
    ASSERT_EQ(callback_->Written(), 5000);
    file->OnReceiveSeaFile(Answer(1, 0));
    file->Run(false);
    EXPECT_TRUE(callback_->fails.empty());
}

}  // namespace
