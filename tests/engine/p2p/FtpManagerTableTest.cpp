// The manager's file table without its worker: ids, lookups by hash, id and
// URL text, and what a stop marks. The worker's own passes are tested in
// FtpManagerWorkerTest.
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "ManagerFixture.h"

#include <gtest/gtest.h>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using test::ManagerFileParams;

constexpr char kTableUrlA[] = "http://cdn.example/a.mp3";
constexpr char kTableUrlB[] = "http://cdn.example/b.mp3";

std::int32_t AddTableFile(CFtpManagerImpl& manager, const plimo_p2p::P2PFileParams& params) {
    std::int32_t id = 0;
    EXPECT_TRUE(manager.AddDownloadFile(params, id));
    return id;
}

bool FocusOf(CFtpManagerImpl& manager, std::int32_t id) {
    bool focus = false;
    EXPECT_TRUE(manager.WithFile(id, [&](DownloadFile& file) { focus = file.GetFocus(); }));
    return focus;
}

TEST(FtpManagerTableTest, IdsCountUpAndALiveHashKeepsItsFile) {
    CFtpManagerImpl manager;
    const std::int32_t a = AddTableFile(manager, ManagerFileParams(0xA1, {kTableUrlA}, 4096));
    const std::int32_t b = AddTableFile(manager, ManagerFileParams(0xB2, {kTableUrlB}));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);

    // The same hash again: the live file's id, and none of the other values.
    EXPECT_EQ(AddTableFile(manager, ManagerFileParams(0xA1, {kTableUrlB}, 9999)), a);
    std::int64_t size = 0;
    manager.WithFile(a, [&](DownloadFile& file) { size = file.GetFileSize(); });
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(manager.FindFile(ManagerFileParams(0xA1, {})), a) << "the lookup reads only the hash";
    EXPECT_EQ(manager.FindFile(ManagerFileParams(0xC3, {kTableUrlA})), -1);

    // Stopped, the hash gets a new file with a new id, and the lookup skips
    // the stopped one.
    EXPECT_TRUE(manager.StopFile(kTableUrlA));
    const std::int32_t again = AddTableFile(manager, ManagerFileParams(0xA1, {kTableUrlA}));
    EXPECT_EQ(again, 3);
    EXPECT_EQ(manager.FindFile(ManagerFileParams(0xA1, {})), again);
    EXPECT_TRUE(manager.StopFile(kTableUrlA));
    EXPECT_EQ(manager.FindFile(ManagerFileParams(0xA1, {})), -1);
}

TEST(FtpManagerTableTest, UrlTextLookupsPreferTheLiveFileOverAStoppedOne) {
    CFtpManagerImpl manager;
    const std::int32_t first = AddTableFile(manager, ManagerFileParams(0xA1, {kTableUrlA}));
    ASSERT_TRUE(manager.StopFile(kTableUrlA));
    const std::int32_t second = AddTableFile(manager, ManagerFileParams(0xA1, {kTableUrlA}));
    ASSERT_NE(first, second);

    // The URL now names the new file: statistics and the stop reach it, not
    // the old one that waits for removal.
    EXPECT_TRUE(manager.StopFile("HTTP://CDN.EXAMPLE/A.MP3")) << "URL texts compare without case";
    bool stopped = false;
    manager.WithFile(second, [&](DownloadFile& file) { stopped = file.IsStopRequested(); });
    EXPECT_TRUE(stopped);

    // With no live match left, the stopped files still answer.
    plimo_p2p::TDownloadStatistics statistics;
    EXPECT_TRUE(manager.GetStatistics(kTableUrlA, statistics));
    EXPECT_TRUE(manager.StopFile(kTableUrlA));
}

TEST(FtpManagerTableTest, UnknownIdsAndTextsChangeNothing) {
    CFtpManagerImpl manager;
    const std::int32_t id = AddTableFile(manager, ManagerFileParams(0xA1, {kTableUrlA}));
    plimo_p2p::TDownloadStatistics statistics;
    statistics.networkSelection = 77;
    EXPECT_FALSE(manager.StopFile(kTableUrlB));
    EXPECT_FALSE(manager.GetStatistics(kTableUrlB, statistics));
    EXPECT_EQ(statistics.networkSelection, 77);
    manager.ClearFileRequests(kTableUrlB);
    manager.SetFileHttpMode(kTableUrlB, 5);
    manager.SetFileFocus(id + 1, true);
    manager.SetFileSize(id + 1, 100);
    manager.StartFile(id + 1);
    EXPECT_FALSE(manager.WithFile(id + 1, [](DownloadFile&) {}));

    EXPECT_FALSE(FocusOf(manager, id));
    std::int64_t size = -1;
    manager.WithFile(id, [&](DownloadFile& file) { size = file.GetFileSize(); });
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(manager.GetStatistics(kTableUrlA, statistics));
    EXPECT_EQ(statistics.networkSelection, 1);
}

TEST(FtpManagerTableTest, FocusIsHeldByAtMostOneFile) {
    CFtpManagerImpl manager;
    const std::int32_t a = AddTableFile(manager, ManagerFileParams(0xA1, {kTableUrlA}));
    const std::int32_t b = AddTableFile(manager, ManagerFileParams(0xB2, {kTableUrlB}));
    const std::int32_t c = AddTableFile(manager, ManagerFileParams(0xC3, {}));

    manager.SetFileFocus(a, true);
    manager.SetFileFocus(b, true);
    EXPECT_FALSE(FocusOf(manager, a));
    EXPECT_TRUE(FocusOf(manager, b));

    manager.SetFileFocus(c, false);
    EXPECT_TRUE(FocusOf(manager, b)) << "giving up focus leaves the others as they were";
    manager.SetFileFocus(b, false);
    EXPECT_FALSE(FocusOf(manager, b));
}

}  // namespace
