// One file from Init to its stop: the segment layout it picks, what a start
// resets and takes from the manager's caches, what a stop clears, and the
// trace lines of each change. The manager stands behind it as its provider.
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "ManagerFixture.h"
#include "TraceLines.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using plimo_p2p::detail::TPeerInfo;
using test::ManagerFileParams;
using Lines = std::vector<std::string>;

constexpr char kUrl[] = "http://cdn.example/x.mp3";

// clock_ and traces_ are declared first, so the manual clock and the trace capture are in place
// before the manager and the file are built, and outlast both. file_ is bound to manager_, so it
// has to come after it and is destroyed before it. The null network means a start here gets no
// search out.
class DownloadFileLifecycleTest : public testing::Test {
protected:
    test::ManualClockScope clock_;
    test::TraceLines traces_;
    CFtpManagerImpl manager_;
    DownloadFile file_{manager_, nullptr};
};

// A known size picks the segment size: below 8 MiB (8388608) 256 KiB, from there 512 KiB, from 16
// MiB (16777216) 1 MiB. The segment kind counts just while the size is 0, where kind 4 gives 1 MiB
// and kind 0 gives 256 KiB; with 8388607 bytes kind 4 changes nothing. Blocks are 1 KiB rounded
// up, so 1000000 bytes make 977.
TEST_F(DownloadFileLifecycleTest, InitLaysOutSegmentsBySize) {
    struct Case {
        std::int64_t size;
        std::int32_t segmentKind;
        std::int64_t startOffset;
        std::int64_t segmentSize;
        std::int64_t startKept;
        std::int32_t blocks;
    };
    for (const Case& c : {
             // The start offset is rounded down to a segment border: 300000 falls to 262144 with
             // 256 KiB segments, and 1048575 to 524288 with 512 KiB ones, one byte short of the
             // next border. The block count still covers the whole file, not the part behind the
             // offset.
             Case{1, 0, 0, 262144, 0, 1},
             Case{8388607, 4, 0, 262144, 0, 8192},
             Case{8388608, 0, 0, 524288, 0, 8192},
             Case{16777215, 0, 0, 524288, 0, 16384},
             Case{16777216, 0, 0, 1048576, 0, 16384},
             Case{0, 4, 0, 1048576, 0, 0},
             Case{0, 0, 0, 262144, 0, 0},
             Case{1000000, 0, 300000, 262144, 262144, 977},
             Case{10000000, 0, 1048575, 524288, 524288, 9766},
         }) {
        SCOPED_TRACE(std::to_string(c.size) + " from " + std::to_string(c.startOffset));
        // A new file for each row, because a size once taken is not replaced by a later one.
        DownloadFile file(manager_, nullptr);
        auto params = ManagerFileParams(0x21, {kUrl}, c.size);
        params.segmentKind = c.segmentKind;
        params.startOffset = c.startOffset;
        ASSERT_TRUE(file.Init(3, params));
        EXPECT_EQ(file.GetSegmentSize(), c.segmentSize);
        EXPECT_EQ(file.GetStartOffset(), c.startKept);
        EXPECT_EQ(file.GetBlockCount(), c.blocks);
        EXPECT_EQ(file.HasSegments(), c.size > 0);
    }
}

// A refused Init still takes the size, so a caller cannot tell from GetFileSize alone that the
// file is usable; the missing segments and the zero block count show it.
TEST_F(DownloadFileLifecycleTest, AllZeroHashKeepsSizeButBuildsNothing) {
    auto params = ManagerFileParams(0x00, {kUrl}, 20000000);
    params.startOffset = 300000;
    EXPECT_FALSE(file_.Init(3, params));
    EXPECT_EQ(file_.GetFileSize(), 20000000);
    EXPECT_FALSE(file_.HasSegments());
    EXPECT_EQ(file_.GetBlockCount(), 0);
    // An accepted file of 20000000 bytes would get 1 MiB segments, so the small size here shows
    // that the layout step was not reached.
    EXPECT_EQ(file_.GetSegmentSize(), DownloadFile::kSmallSegment);
    EXPECT_EQ(file_.GetStartOffset(), 0);
}

// With an unknown size Init succeeds without segments, and the first SetFileSize builds them. A
// read range given before that is not revived by the late size; the reader has to set it again.
TEST_F(DownloadFileLifecycleTest, LateSizeBuildsTheSegmentsOnce) {
    ASSERT_TRUE(file_.Init(3, ManagerFileParams(0x21, {kUrl})));
    file_.AddReadRange(5000, -1);
    EXPECT_FALSE(file_.HasSegments());
    EXPECT_EQ(file_.GetReadPosition()[0], 0) << "nothing is missing while the size is unknown";

    file_.SetFileSize(10240);
    EXPECT_TRUE(file_.HasSegments());
    EXPECT_EQ(file_.GetBlockCount(), 10);
    EXPECT_EQ(file_.GetReadPosition()[0], 0) << "the range was inactive when it came";
    file_.SetReadRange(5000, 100);
    // The position is block, offset and length: byte 5000 lies in block 4, since 5000 / 1024 is
    // 4.88 and is cut down.
    EXPECT_EQ(file_.GetReadPosition(), (std::array<std::int64_t, 3>{4, 5000, 100}));

    // A second size is dropped whole. Had it been taken, 20480 bytes would show as 20 blocks
    // instead of 10.
    file_.SetFileSize(20480);
    EXPECT_EQ(file_.GetFileSize(), 10240);
    EXPECT_EQ(file_.GetBlockCount(), 10);
}

// Take hands out the lines gathered since the last call and clears them, so each expectation below
// covers one step alone. The order of the calls matters: every block builds on the status the one
// before it left.
TEST_F(DownloadFileLifecycleTest, StartStopAndRestartTraceEachChange) {
    ASSERT_TRUE(file_.Init(3, ManagerFileParams(0x21, {kUrl}, 10240)));
    traces_.Take();

    // Without a network the first search cannot go out.
    const std::string searchFailed = "PC 第 1 次检索资源信息失败，错误代码：1";
    file_.Start();
    EXPECT_EQ(traces_.Take(), (Lines{"DownStatus: from 0 to 3", searchFailed}));
    // The first argument is a number of connects, the second their summed wait, and the flag
    // selects relay. The direct calls add up to 1 + 1 = 2 connects and 300 + 100 = 400, the relay
    // call gives 2 and 500.
    file_.AddConnectWait(1, 300, false);
    file_.AddConnectWait(2, 500, true);
    file_.AddConnectWait(1, 100, false);
    file_.Start();
    EXPECT_TRUE(traces_.Take().empty()) << "a start while downloading changes nothing";
    plimo_p2p::TDownloadStatistics statistics;
    file_.GetStatistics(statistics);
    EXPECT_EQ(statistics.directConnectWaits, (std::array<std::int32_t, 2>{2, 400}));
    EXPECT_EQ(statistics.relayConnectWaits, (std::array<std::int32_t, 2>{2, 500}));

    // Stop just records the wish and traces it. The status moves from 3 to 5 in the next Run, so
    // code that calls Stop must let the file run once more before it counts on kStopped.
    file_.Stop();
    EXPECT_EQ(traces_.Take(), (Lines{std::string("Stop DownloadFile(") + kUrl + ")"}));
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kDownloading) << "the stop ends in the next run";
    file_.Run(false);
    EXPECT_EQ(traces_.Take(),
              (Lines{std::string("Stop Internal DownloadFile(") + kUrl + ")", "DownStatus: from 3 to 5"}));
    EXPECT_EQ(file_.GetStatus(), DownloadFile::kStopped);
    EXPECT_FALSE(file_.CanRemove()) << "an own stop cancels the segments and keeps them";
    file_.Run(true);
    EXPECT_TRUE(traces_.Take().empty()) << "a stopped file does nothing in a run";

    file_.Start();
    EXPECT_EQ(traces_.Take(), (Lines{"DownStatus: from 5 to 3", searchFailed})) << "the searches start over";
    // The connect waits belong to one download: a start from the stopped state clears them, while
    // the start during the download above left them alone.
    file_.GetStatistics(statistics);
    EXPECT_EQ(statistics.directConnectWaits, (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_EQ(statistics.relayConnectWaits, (std::array<std::int32_t, 2>{0, 0}));

    file_.Stop();
    file_.Run(false);
    // CanRemove needs a stopped file without segments. An own stop leaves the segments, so the
    // file stays until RequestStop drops them; as it is stopped already, no further Run is needed.
    ASSERT_FALSE(file_.CanRemove());
    file_.RequestStop();
    EXPECT_TRUE(file_.CanRemove()) << "the manager's stop on a stopped file lets it go at once";
}

TEST_F(DownloadFileLifecycleTest, RequestedStopEndsThePassAndLetsTheFileGo) {
    ASSERT_TRUE(file_.Init(3, ManagerFileParams(0x21, {kUrl}, 1000000)));
    file_.Start();
    file_.AddReadRange(300000, 100);
    file_.SetReadRange(500000, 10);
    // SetReadRange takes over from the range added before: the answer is block 488 (500000 /
    // 1024), not block 292, where the added range at 300000 begins.
    EXPECT_EQ(file_.GetReadPosition(), (std::array<std::int64_t, 3>{488, 500000, 10}));
    traces_.Take();

    file_.RequestStop();
    // The manager's stop drops the segments at once, while the status change waits for the Run
    // below. In between the file is still downloading but has nothing left to fill.
    EXPECT_FALSE(file_.HasSegments());
    file_.Run(false);
    EXPECT_EQ(traces_.Take(),
              (Lines{std::string("Stop DownloadFile(") + kUrl + ")",
                     std::string("Stop Internal DownloadFile(") + kUrl + ")", "DownStatus: from 3 to 5"}));
    EXPECT_TRUE(file_.CanRemove());
    // The read ranges go with the segments, so a late reader gets zeros instead of a position in a
    // file that is being removed.
    EXPECT_EQ(file_.GetReadPosition(), (std::array<std::int64_t, 3>{0, 0, 0}));
    EXPECT_EQ(file_.GetReadRangeCount(), 0U);
}

TEST_F(DownloadFileLifecycleTest, StartTakesCachedPeersOnlyWithATextAndOnlyWhenStarting) {
    // Puts the same two peers, one of each family, into the manager's cache under the given text.
    // It is called again before the second start, because the check after the first start may have
    // emptied the entry.
    const auto cachePeers = [this](const std::string& text) {
        TPeerInfo first;
        first.peerId = 7;
        first.family = 1;
        TPeerInfo second;
        second.peerId = 8;
        second.family = 2;
        manager_.PutSources(text, {first, second});
    };
    struct Case {
        const char* text;
        bool taken;
    };
    for (const Case& c : {Case{"", false}, Case{"song", true}}) {
        SCOPED_TRACE(c.text);
        DownloadFile file(manager_, nullptr);
        ASSERT_TRUE(file.Init(3, ManagerFileParams(0x21, {kUrl}, 10240)));
        file.SetText(c.text);
        cachePeers(c.text);
        file.Start();
        // The test takes what the start left behind: an empty answer means the file took the
        // peers, which is why it is compared with c.taken directly.
        EXPECT_EQ(manager_.TakeCachedSources(c.text, 60).empty(), c.taken);

        cachePeers(c.text);
        file.Start();
        EXPECT_FALSE(manager_.TakeCachedSources(c.text, 60).empty()) << "no second take while downloading";
    }
}

TEST_F(DownloadFileLifecycleTest, StatisticsCarryTheFilesOwnFigures) {
    auto params = ManagerFileParams(0x21, {}, 10240);
    params.primaryFamily = 2;
    ASSERT_TRUE(file_.Init(3, params));
    // The start finds no network, so none of the searched flags below may be set, and
    // networkSelection is simply the primary family given to Init.
    file_.Start();
    plimo_p2p::TDownloadStatistics statistics;
    ASSERT_TRUE(file_.GetStatistics(statistics));
    EXPECT_EQ(statistics.networkSelection, 2);
    EXPECT_EQ(statistics.focusMark, 1) << "no search went out with the focus flag";
    EXPECT_TRUE(statistics.noUrls);
    EXPECT_FALSE(statistics.searchedWithFocus);
    EXPECT_FALSE(statistics.searchedWithProviderFlag);
    EXPECT_FALSE(statistics.searchedWithSearchFlag);
}

// Uses its own manager with a loopback network and a running worker instead of the fixture's pair.
// The network is declared before the manager and so outlives it. From Start on the worker touches
// the files too, so the test goes through the manager's methods and polls for what happens there.
TEST_F(DownloadFileLifecycleTest, ManagerRunsTheFileOnItsWorkerAndRemovesItOnceStopped) {
    test::FixedApp app;
    const auto network = test::StartedLoopbackNetwork(app);
    CFtpManagerImpl manager;
    manager.SetNetwork(network.get());
    ASSERT_TRUE(manager.Start());
    std::int32_t id = 0;
    std::int32_t keep = 0;
    ASSERT_TRUE(manager.AddDownloadFile(ManagerFileParams(0x31, {kUrl}), id));
    // A second file that is not stopped: the first one is gone at the end, and FinishWorkerCycle
    // needs a file that still exists to wait on.
    ASSERT_TRUE(manager.AddDownloadFile(ManagerFileParams(0x32, {"http://cdn.example/keep.mp3"}), keep));
    manager.SetFileText(id, "song");
    manager.StartFile(id);
    ASSERT_TRUE(test::waitUntil([&] { return traces_.Contains("DownStatus: from 0 to 3"); }));

    // The engine's thread learns the size and asks for the statistics while
    // the worker runs the file.
    manager.SetFileSize(id, 5000);
    bool built = false;
    // 5000 bytes make 5 blocks, the last one partly filled. The result is carried out in a local,
    // and the ASSERT shows that the file was found.
    ASSERT_TRUE(
        manager.WithFile(id, [&](DownloadFile& file) { built = file.HasSegments() && file.GetBlockCount() == 5; }));
    EXPECT_TRUE(built);
    plimo_p2p::TDownloadStatistics statistics;
    // Twenty steps of 0.05 s move the clock by one second, so that the reads of the statistics
    // overlap with passes of the worker.
    for (int round = 0; round < 20; ++round) {
        clock_.advance(0.05);
        ASSERT_TRUE(manager.GetStatistics(kUrl, statistics));
    }
    EXPECT_EQ(statistics.networkSelection, 1);
    EXPECT_FALSE(statistics.noUrls);

    ASSERT_TRUE(manager.StopFile(kUrl));
    clock_.advance(0.05);
    ASSERT_TRUE(test::FinishWorkerCycle(manager, keep));
    EXPECT_FALSE(manager.WithFileByUrl(kUrl, [](DownloadFile&) {})) << "stopped and removed in one pass";
    EXPECT_TRUE(traces_.Contains(std::string("Stop Internal DownloadFile(") + kUrl + ")"));
}

}  // namespace
