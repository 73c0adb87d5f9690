// One file's outline: what Init takes, its URL list, its statuses and the
// per-second block allowance. The manager stands behind it as its provider.
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "ManagerFixture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using test::ManagerFileParams;

// The file gets no network, so nothing here depends on a server's answer. It is bound to manager_,
// which therefore has to be declared before it.
class DownloadFileTest : public testing::Test {
protected:
    CFtpManagerImpl manager_;
    DownloadFile file_{manager_, nullptr};
};

// A primary family below 1 is raised to 1, as the rows with 0 and -3 show; 2 is kept. The refused
// row still has its id, URLs, size and family, so the return value is the sign to go by.
TEST_F(DownloadFileTest, InitTakesTheRecordAndRefusesAnAllZeroHash) {
    struct Case {
        std::uint8_t seed;
        std::int32_t family;
        bool accepted;
        std::int32_t familyKept;
    };
    for (const Case& c :
         {Case{0x11, 2, true, 2}, Case{0x11, 0, true, 1}, Case{0x11, -3, true, 1}, Case{0x00, 2, false, 2}}) {
        SCOPED_TRACE(std::to_string(c.seed) + " family " + std::to_string(c.family));
        DownloadFile file(manager_, nullptr);
        auto params = ManagerFileParams(c.seed, {"http://cdn.example/x.mp3"}, 5000);
        params.primaryFamily = c.family;
        EXPECT_EQ(file.Init(7, params), c.accepted);
        EXPECT_EQ(file.GetId(), 7);
        EXPECT_EQ(file.GetFileSize(), 5000) << "URLs and size are taken either way";
        EXPECT_TRUE(file.MatchesUrlText("http://cdn.example/x.mp3"));
        EXPECT_TRUE(file.MatchesHash(params.hash));
        plimo_p2p::TDownloadStatistics statistics;
        ASSERT_TRUE(file.GetStatistics(statistics));
        EXPECT_EQ(statistics.networkSelection, c.familyKept);
    }
}

// Two lists are at work: the current URLs, which noUrls reports on, and the URLs tried so far,
// which MatchesUrlText also searches. Peer URLs enter neither.
TEST_F(DownloadFileTest, UrlListDropsPeerUrlsAndKeepsEveryTriedUrl) {
    file_.Init(1, ManagerFileParams(0x11, {"p2p://0011", "http://A.example/one.mp3"}));
    // Scheme and host match whatever their case. The shortened URL further down shows that a mere
    // prefix is no match.
    EXPECT_TRUE(file_.MatchesUrlText("HTTP://a.EXAMPLE/one.mp3"));
    EXPECT_FALSE(file_.MatchesUrlText("p2p://0011"));
    EXPECT_FALSE(file_.MatchesUrlText("http://a.example/one"));

    file_.SetUrls({"http://b.example/two.mp3"}, "");
    EXPECT_TRUE(file_.MatchesUrlText("http://b.example/two.mp3"));
    EXPECT_TRUE(file_.MatchesUrlText("http://a.example/one.mp3")) << "tried before";
    plimo_p2p::TDownloadStatistics statistics;
    file_.GetStatistics(statistics);
    EXPECT_FALSE(statistics.noUrls);

    // The new list holds a peer URL alone, so nothing is left of it after the filter; the URLs
    // tried earlier do not count here.
    file_.SetUrls({"p2p://0011"}, "");
    file_.GetStatistics(statistics);
    EXPECT_TRUE(statistics.noUrls) << "a list of peer URLs only leaves no URL";
}

// Without a size there are no segments to keep, so an own stop is enough for CanRemove once a Run
// has completed it. IsStopRequested stays false then and tells the two kinds of stop apart.
TEST_F(DownloadFileTest, StopTakesEffectInTheNextRunAndThenTheFileMayGo) {
    file_.Init(1, ManagerFileParams(0x11, {}));
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kCreated);
    file_.Start();
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kDownloading);
    file_.Run(false);
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kDownloading);

    file_.Stop();
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kDownloading);
    EXPECT_FALSE(file_.CanRemove());
    file_.Run(false);
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kStopped);
    EXPECT_TRUE(file_.CanRemove());
    EXPECT_FALSE(file_.IsStopRequested()) << "an own stop is no stop of the manager";

    file_.Start();
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kDownloading) << "a stopped file starts again";
    file_.RequestStop();
    EXPECT_TRUE(file_.IsStopRequested());
    file_.Run(true);
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kStopped);
    file_.Run(true);
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kStopped) << "a stopped file does nothing in a run";
}

// There is no running download to wind down, so the manager can let the file go without giving it
// a pass.
TEST_F(DownloadFileTest, NeverStartedFileIsStoppedAtOnce) {
    file_.Init(1, ManagerFileParams(0x11, {}));
    file_.RequestStop();
    EXPECT_TRUE(file_.CanRemove());
}

// Any negative limit means no limit and gives INT32_MAX. The rows share one file, so they also
// show that a refill replaces what is left rather than adding to it: INT32_MAX drops to 0, and 0
// becomes 7.
TEST_F(DownloadFileTest, RefillGrantsTheRateLimitPerSecond) {
    struct Case {
        std::int32_t limit;
        std::int32_t left;
    };
    for (const Case& c : {Case{-1, INT32_MAX}, Case{-5, INT32_MAX}, Case{0, 0}, Case{7, 7}}) {
        SCOPED_TRACE(c.limit);
        file_.SetHttpMode(c.limit);
        file_.RefillBlocks();
        EXPECT_EQ(file_.GetBlocksLeft(), c.left);
    }
}

TEST_F(DownloadFileTest, SwitchesAnswerTheirPreviousValueAndSizeIsTakenOnce) {
    EXPECT_FALSE(file_.SetFocus(true));
    EXPECT_TRUE(file_.SetFocus(false));
    EXPECT_FALSE(file_.SetVip(true));
    EXPECT_TRUE(file_.SetVip(true));

    // A size of 0 stands for unknown and does not use up the one chance: 3000 is still taken
    // afterwards, 4000 is not.
    file_.SetFileSize(0);
    EXPECT_EQ(file_.GetFileSize(), 0);
    file_.SetFileSize(3000);
    file_.SetFileSize(4000);
    EXPECT_EQ(file_.GetFileSize(), 3000) << "only while the size is unknown";

    file_.SetText("song text");
    EXPECT_EQ(file_.GetText(), "song text");
}

}  // namespace
