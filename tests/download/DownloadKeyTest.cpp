/*
 * Pins down what a download key holds and how the state dictionaries around it are read. Each key
 * test builds one key, changes it through setters and reads it back either by the single getters
 * or by snapshot(). The two views differ on purpose: a getter turns a missing list or rights
 * record into an empty one, while the snapshot keeps it missing. Further tests read a key through
 * a notification-style payload, turn loosely typed values into error codes and task states, and
 * have several threads write to one key.
 */
#include "download/key/DownloadState.h"
#include "download/key/ZQDownloadTask.h"
#include "support/DownTaskStatePrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The second argument is the file size, left at 0 here. The rights record is present but empty, so
// the snapshot has one; the null case is built by hand in its own test.
std::shared_ptr<ZQDownloadTask> makeDownloadKey(std::uint64_t qualityType, std::uint64_t classId) {
    return std::make_shared<ZQDownloadTask>(0, 0, std::vector<std::string>{"http://a/1.mp3"}, "ABCDEF0123", "mp3",
                                            "Song", qualityType, classId, std::make_shared<const ZQAuth>());
}

TEST(DownloadKey, InitialiserSetsTheDefaultsAndSharesByQualityOrVideoClass) {
    struct Case {
        std::uint64_t qualityType;
        std::uint64_t classId;
        bool shared;
    };
    // Sharing shows as a p2p hash equal to the file hash, and an empty string means not shared. In
    // class 1 it takes quality 2 or more of the values tried, so 1 gives "" and 2 gives the hash;
    // class 8 shares even at quality 0.
    for (const Case c : {Case{0, 1, false}, Case{1, 1, false}, Case{2, 1, true}, Case{3, 1, true}, Case{5, 1, true},
                         Case{0, 8, true}, Case{1, 8, true}}) {
        const auto key = makeDownloadKey(c.qualityType, c.classId);
        SCOPED_TRACE(testing::Message() << "quality " << c.qualityType << " class " << c.classId);
        EXPECT_EQ(key->p2pHash(), c.shared ? "ABCDEF0123" : "");
        EXPECT_EQ(key->priority(), 1);
        EXPECT_FALSE(key->isPlaying());
        EXPECT_FALSE(key->needSpeedUp());
        EXPECT_FALSE(key->interrupted());
        EXPECT_EQ(key->savePath(), "");
        EXPECT_EQ(key->downloadStatus(), ZQDownloadStatus::Waiting);
        EXPECT_FALSE(key->downloadingInfo());
    }
}

TEST(DownloadKey, FileKeyFollowsTheFileHash) {
    const auto key = makeDownloadKey(2, 1);
    EXPECT_EQ(key->fileKey(), "ABCDEF0123");
    key->setFileHash("99");
    EXPECT_EQ(key->fileKey(), "99");
}

TEST(DownloadKey, ANullRightsRecordReadsAsAnEmptyOne) {
    const auto key = std::make_shared<ZQDownLoadKey>(0, -5, std::vector<std::string>{}, "h", "mp3", "s", 2, 1, nullptr);
    ASSERT_TRUE(key->auth());
    EXPECT_EQ(key->auth()->module(), "");
    EXPECT_FALSE(key->auth()->albumID());
    EXPECT_EQ(key->fileSize(), 0U) << "a negative size is unknown";
    EXPECT_FALSE(key->snapshot().auth) << "the engine is told there were no rights";
    // Goes from none to a record and back to none, so that the snapshot is shown to follow the
    // latest setAuth and not just what the constructor was given.
    key->setAuth(std::make_shared<const ZQAuth>("m", std::nullopt, true, 0));
    ASSERT_TRUE(key->snapshot().auth);
    EXPECT_EQ(key->snapshot().auth->module(), "m");
    key->setAuth(nullptr);
    EXPECT_FALSE(key->snapshot().auth);
    ASSERT_TRUE(key->auth()) << "a rights record set to none still reads as an empty one";
    EXPECT_EQ(key->auth()->module(), "");
}

// A tracker answer lands in one step; a missing list stays distinguishable
// from an empty one, and a video answer leaves the speed-up flag alone.
TEST(DownloadKey, TrackerAnswersAreStoredTogether) {
    const auto key = makeDownloadKey(2, 1);
    EXPECT_EQ(key->snapshot().downUrls, std::vector<std::string>{"http://a/1.mp3"});
    // Replaces the list the key was built with by no list at all. The flag has not been set yet,
    // so an answer without one leaves it false.
    key->setTrackerAnswer(std::nullopt, 0, std::nullopt);
    EXPECT_FALSE(key->snapshot().downUrls);
    EXPECT_EQ(key->downUrls(), std::vector<std::string>{}) << "no list reads as an empty one";
    EXPECT_FALSE(key->needSpeedUp());
    key->setTrackerAnswer(std::vector<std::string>{"u"}, 12, true);
    const ZQDownLoadKey::Snapshot answered = key->snapshot();
    EXPECT_EQ(answered.downUrls, std::vector<std::string>{"u"});
    EXPECT_EQ(answered.fileSize, 12U);
    EXPECT_TRUE(answered.needSpeedUp);
    // An answer without a flag must keep the true stored by the answer before it, while its empty
    // list does replace {"u"}.
    key->setTrackerAnswer(std::vector<std::string>{}, 3, std::nullopt);
    EXPECT_EQ(key->snapshot().downUrls, std::vector<std::string>{});
    EXPECT_TRUE(key->needSpeedUp());
}

TEST(DownloadKey, ProgressIsSinglePrecisionAndZeroWithoutASize) {
    struct Case {
        std::int64_t downloadSize;
        std::int64_t fileSize;
        float progress;
    };
    // The values are compared exactly, so 1/3 has to be the float quotient and not a rounded
    // double. With a size of 0 or -1 the result is 0 even though 100 bytes have arrived, where a
    // plain division would give infinity or -100.
    for (const Case c :
         {Case{512, 1024, 0.5F}, Case{1, 3, 1.0F / 3.0F}, Case{100, 0, 0}, Case{100, -1, 0}, Case{0, 10, 0}}) {
        ZQDownloadingInfo info;
        info.downloadSize = c.downloadSize;
        info.fileSize = c.fileSize;
        EXPECT_EQ(info.getDownloadedProgress(), c.progress) << c.downloadSize << "/" << c.fileSize;
        EXPECT_FALSE(std::isnan(info.getDownloadedProgress()));
    }
    ZQDownloadingInfo half;
    half.downloadSize = 512;
    half.fileSize = 1024;
    EXPECT_EQ(half.description(), "downloaded progress:0.500000");
}

TEST(DownloadKey, TheHubReadsTheLastReportFromAPayload) {
    const auto key = makeDownloadKey(3, 1);
    key->setSavePath("/music/Song.mp3");
    ZQDownloadingInfo info;
    info.fileSize = 2048;
    info.downloadSize = 512;
    info.speedNow = 77;
    key->setDownloadingInfo(info);

    const plat::Value payload{{"downloadkey", plat::Value(plat::ObjectRef(key))}};
    const auto task = payload["downloadkey"].objectAs<HubDownloadTask>();
    ASSERT_TRUE(task);
    const auto progress = task->downloadingInfo();
    ASSERT_TRUE(progress);
    // The report was stored without its downloadedProgress filled in, so this value is worked out
    // on the way through the key: 512 / 2048 = 0.25.
    EXPECT_EQ(progress->downloadedProgress, 0.25F);
    EXPECT_EQ(progress->fileSize, 2048U);
    EXPECT_EQ(progress->speedNow, 77);
    EXPECT_EQ(task->savePath(), "/music/Song.mp3");
    EXPECT_EQ(task->p2pHash(), "ABCDEF0123");
}

TEST(DownloadState, ErrorCodeComesFromTheFirstNumericKey) {
    struct Case {
        plat::Value state;
        std::int64_t code;
    };
    // "error" is looked at before "error_code", and only real numbers count. The text in the
    // second case is passed over for 1999, the 7 in the third wins over 1999, and digits held as
    // strings give 0, as does a state with no entries or no value.
    const std::vector<Case> cases{
        {plat::Value{{"error", 30}}, 30},
        {plat::Value{{"state", 4}, {"error", "text"}, {"error_code", 1999}}, 1999},
        {plat::Value{{"state", 4}, {"error", 7}, {"error_code", 1999}}, 7},
        {plat::Value{{"error", "30"}, {"error_code", "12"}}, 0},
        {plat::Value(plat::Dictionary{}), 0},
        {plat::Value(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(errorCodeOfState(c.state), c.code) << c.state.description();
}

TEST(DownloadState, StateEntryReadsAsTheTaskStateOfItsNumber) {
    using engine::DownTaskState;
    struct Case {
        plat::Value entry;
        std::optional<DownTaskState> state;
    };
    // Any numeric type will do as long as the number is a known state, so 2.0 reads as
    // kDownloading. The low 32 bits of 0x100000005 are 5, which a narrowing cast would report as
    // kFinished.
    const std::vector<Case> cases{
        {plat::Value(4), DownTaskState::kFailed},
        {plat::Value(5U), DownTaskState::kFinished},
        {plat::Value(2.0), DownTaskState::kDownloading},
        {plat::Value(0), DownTaskState::kIdle},
        {plat::Value(), std::nullopt},
        {plat::Value("5"), std::nullopt},
        {plat::Value(-1), std::nullopt},
        // Wider than any state: never folded onto a state by truncation.
        {plat::Value(std::int64_t{0x100000005}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(taskStateOf(c.entry), c.state) << c.entry.description();
}

// The tracker answer, the downloader and observers share one key; TSan
// checks that they may.
TEST(DownloadKey, ManyThreadsReadAndWriteOneKey) {
    const auto key = makeDownloadKey(2, 1);
    // Declared after the key, so the threads are joined by their destructors before the key they
    // capture by reference goes away.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&key, t] {
            for (int i = 0; i < 500; ++i) {
                key->setDownUrls({"http://h/" + std::to_string(t * 1000 + i)});
                key->setFileSize(i);
                key->setAuth(std::make_shared<const ZQAuth>("m" + std::to_string(i), std::nullopt, true, 0));
                key->setDownloadStatus(ZQDownloadStatus::Downloading);
                ZQDownloadingInfo info;
                info.fileSize = 100;
                info.downloadSize = i % 100;
                key->setDownloadingInfo(info);
                // The checks hold whichever thread wrote last: every list stored has one address,
                // every record allows the download, progress peaks at 99 / 100, and the file hash
                // is not written at all. A check on the exact address would depend on timing.
                EXPECT_EQ(key->downUrls().size(), 1U);
                EXPECT_TRUE(key->auth()->isDownload());
                EXPECT_LE(key->downloadingInfo()->downloadedProgress, 1.0F);
                EXPECT_EQ(key->fileKey(), "ABCDEF0123");
                key->setTrackerAnswer(std::vector<std::string>{"http://t/" + std::to_string(i)}, i, true);
                const ZQDownLoadKey::Snapshot snapshot = key->snapshot();
                EXPECT_TRUE(snapshot.auth);
                EXPECT_EQ(snapshot.downUrls->size(), 1U);
            }
        });
    }
}

}  // namespace
