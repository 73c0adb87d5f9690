// The downloader's answers to the centre's reports, driven through the two
// receiver operations as the centre calls them, over a real centre whose
// tracker holds every answer (so no engine task runs underneath). The main
// queue is pumped and a recorder hears the notifications.
#include "DownloaderFixture.h"

#include "engine/media/source/NetStreamObject.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/folders/SongFilePaths.h"
#include "player/playback/PlayTaskSource.h"
#include "player/playback/PlayingInfo.h"
#include "support/GeneratedMedia.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using plat::Value;

// Lets a test play the centre's part: tasks are made through the downloader's public calls, then
// reports are passed in by hand with updateDownloadKey and updateProgressDownloadKey. What a task
// does is therefore decided by the report the test sends, not by the progress of a fetch.
class DownloaderStateTest : public testing::Test {
protected:
    DownloaderStateTest() {
        // Every tracker request waits for a release that never comes.
        const Value held{{"hold", "never"}, {"json", Value{{"status", 1}}}};
        // The scripts go in before the centre and the downloader exist, so the first request
        // already finds its held answer. All three paths are covered because song, video and cloud
        // requests each go to their own address.
        tracker_.setScripts(Value{{"/song", held}, {"/mv", held}, {"/cloud", held}});
        // The 300 second tracker timeout is there so that a held request does not end by itself,
        // and report a failure, while a test is still running.
        centre_ = test::stubTrackerCentre(reachability_, tracker_, 300);
        downloader_ = Downloader::create(*centre_);
    }
    // Queued main-thread blocks run while the recorder and downloader still exist. The playing
    // record is shared by the whole process, so it is emptied under its own lock; a song hash left
    // in it would make the next test's reports look like news of the current song.
    ~DownloaderStateTest() override {
        test::NotificationRecorder::drainMainQueue();
        const auto& record = PlayingInfo::shared();
        const std::lock_guard lock(*record);
        record->clear();
        record->loadingInfo = Value();
    }

    /// A user download of `hash` left in `status` (1 or 2).
    std::shared_ptr<ZQDownloadTask> ListTask(const std::string& hash, ZQDownloadStatus status) {
        // A paused task is first started and then paused through the public call, so it has the
        // same history as one the user pauses. Any status other than Paused returns the task just
        // as the start left it.
        downloader_->startDownloadTaskWithHash(hash, "Song " + hash, "wav", {}, 0, 1, nullptr, "a1", "aa1");
        if (status == ZQDownloadStatus::Paused) downloader_->pauseDownloadTaskWithHash(hash, false);
        return downloader_->downloadTask(hash);
    }
    // Expects that no local file matches the request. With a readable file the start would still
    // return true, but the song would be streamed at once and playingTask() would be null. The
    // empty handler is enough here because the held tracker never lets a stream begin.
    std::shared_ptr<ZQDownloadTask> PlayingTask(const std::string& hash, std::uint64_t quality) {
        PlayTaskRequest request;
        request.songHash = hash;
        request.fileName = "Song " + hash;
        request.extName = "wav";
        request.qualityType = quality;
        EXPECT_TRUE(downloader_->startPlayTaskWithHash(request, Downloader::StreamHandler{}));
        return downloader_->playingTask();
    }

    // The order of these members matters, since they are destroyed in reverse. The tracker and the
    // reachability object are referred to by the centre, and the centre by the downloader, so each
    // must be declared before its user. The recorder comes last and stops listening first.
    test::ScopedTrackerSalts salts_;
    test::TrackerServer tracker_;
    plat::Reachability reachability_;
    std::unique_ptr<ZQDownloadCenter> centre_;
    std::shared_ptr<Downloader> downloader_;
    test::NotificationRecorder recorder_;
};

// These must match names in the recorder's subscription list; a notification it did not subscribe
// to would look as if it had never been posted.
constexpr const char* kSucceeded = "MusicDownloadManagerDownloadSucceedNotification";
constexpr const char* kFailed = "MusicDownloadManagerDownloadFailureNotification";
constexpr const char* kCloudError = "ZQAudioPlayerPlayCloudError";

}  // namespace

// Each row sets up a list task, a playing task, both or neither under one hash, sends one report
// and checks both places. The rows show that state 5 succeeds only with error 0, and that state 4
// fails unless the error is 30, which counts as success. A paused list task ignores both outcomes.
TEST_F(DownloaderStateTest, StateReportsMoveTheListTaskAndThePlayingTask) {
    struct Case {
        const char* name;
        std::optional<ZQDownloadStatus> listed;  // the list task before, none without one
        std::optional<std::uint64_t> playing;    // the playing task's quality, none without one
        Value report;
        // Must be set in each row that sets `listed`, because it is dereferenced whenever a list
        // task exists.
        std::optional<ZQDownloadStatus> status;  // the list task after
        bool stillListed;
        bool stillPlaying;
        // Compared as a whole and in order, so an extra notification fails the row just as a
        // missing one does. An empty list means the report has to stay silent.
        std::vector<std::string> notes;
    };
    using S = ZQDownloadStatus;
    // In the shared rows one report settles the list task and the playing task together, yet a
    // single notification is expected. For a song that is only playing, quality 5 with state 4
    // posts the cloud error, while quality 1 with the same report posts nothing.
    const Case cases[] = {
        {"finished", S::Downloading, {}, Value{{"state", 5}, {"error", 0}}, S::Succeeded, false, false, {kSucceeded}},
        {"target exists counts as success",
         S::Downloading,
         {},
         Value{{"state", 4}, {"error", 30}},
         S::Succeeded,
         false,
         false,
         {kSucceeded}},
        {"failed", S::Downloading, {}, Value{{"state", 4}, {"error", 7}}, S::Failed, false, false, {kFailed}},
        {"failed with error_code only",
         S::Downloading,
         {},
         Value{{"state", 4}, {"error_code", 3}},
         S::Failed,
         false,
         false,
         {kFailed}},
        {"finished with an error changes nothing",
         S::Downloading,
         {},
         Value{{"state", 5}, {"error", 3}},
         S::Downloading,
         true,
         false,
         {}},
        {"running state changes nothing",
         S::Downloading,
         {},
         Value{{"state", 2}, {"error", 0}},
         S::Downloading,
         true,
         false,
         {}},
        {"a paused task's failure stays quiet",
         S::Paused,
         {},
         Value{{"state", 4}, {"error", 7}},
         S::Paused,
         true,
         false,
         {}},
        {"a paused task's finish stays quiet",
         S::Paused,
         {},
         Value{{"state", 5}, {"error", 0}},
         S::Paused,
         true,
         false,
         {}},
        {"shared task fails", S::Downloading, 1, Value{{"state", 4}, {"error", 7}}, S::Failed, false, false, {kFailed}},
        {"shared task finishes",
         S::Downloading,
         1,
         Value{{"state", 5}, {"error", 0}},
         S::Succeeded,
         false,
         false,
         {kSucceeded}},
        {"shared task finishes with an error",
         S::Downloading,
         1,
         Value{{"state", 5}, {"error", 2}},
         S::Downloading,
         true,
         true,
         {}},
        {"playing cloud file fails", {}, 5, Value{{"state", 4}, {"error", 9}}, {}, false, false, {kCloudError}},
        {"playing song fails quietly", {}, 1, Value{{"state", 4}, {"error", 9}}, {}, false, false, {}},
        {"playing song finishes", {}, 1, Value{{"state", 5}, {"error", 0}}, {}, false, false, {}},
        {"playing song finishes with an error", {}, 1, Value{{"state", 5}, {"error", 4}}, {}, false, true, {}},
        {"unknown key", {}, {}, Value{{"state", 5}, {"error", 0}}, {}, false, false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix has 29 characters and the number adds three, so the 16 rows get 32-character
        // hashes ending in 100 to 115. A fresh hash for each row keeps a task left by one row from
        // being found by the next.
        const std::string hash = "0123456789abcdef0123456789abc" + std::to_string(100 + n++);
        const auto listed = c.listed ? ListTask(hash, *c.listed) : nullptr;
        const auto playing = c.playing ? PlayingTask(hash, *c.playing) : nullptr;
        // Starting the tasks can post notifications of its own. They are run and thrown away here,
        // so that what is heard later comes from the report alone.
        test::NotificationRecorder::drainMainQueue();
        recorder_.heard.clear();

        downloader_->updateDownloadKey(hash, c.report);
        // The notifications are delivered on the main queue, so they have to be drained before the
        // recorder is read.
        test::NotificationRecorder::drainMainQueue();

        if (listed) {
            EXPECT_EQ(listed->downloadStatus(), *c.status);
        }
        EXPECT_EQ(downloader_->downloadTask(hash) != nullptr, c.stillListed);
        EXPECT_EQ(downloader_->playingTask() != nullptr, c.stillPlaying);
        EXPECT_EQ(recorder_.names(), c.notes);
        // The cloud error carries the whole report as its user information. The success and
        // failure notes carry the task object itself, checked by identity, together with the song
        // name; a failure adds the state, and a success adds the path.
        for (const auto& note : recorder_.heard) {
            if (note.name == kCloudError) {
                EXPECT_EQ(note.userInfo, c.report);
            }
            if (note.name != kSucceeded && note.name != kFailed) continue;
            EXPECT_EQ(note.userInfo["downKey"].object(), plat::ObjectRef(listed));
            EXPECT_EQ(note.userInfo["songName"].toString(), "Song " + hash);
            if (note.name == kFailed) {
                EXPECT_EQ(note.userInfo["state"], c.report["state"]);
            }
            if (note.name == kSucceeded) {
                EXPECT_EQ(note.userInfo["savePath"].toString(), listed->savePath());
            }
        }
        if (playing && !c.stillPlaying) downloader_->stopPreviousPlayingTask();
        // Rows that leave the task listed remove it here, so the list is empty again for the next
        // row.
        if (c.stillListed) downloader_->deleteDownloadTaskWithHash(hash, false);
        // Runs for each row, including those that have no playing task, so stopping must be
        // harmless when nothing plays.
        downloader_->stopPreviousPlayingTask();
    }
}

TEST_F(DownloaderStateTest, TheCurrentSongHearsOnlyItsOwnStateAndSpeeds) {
    const std::string hash = "feedfacefeedfacefeedfacefeedface";
    const auto playing = PlayingTask(hash, 1);
    {
        // The lock ends with this block. The reports below take the record's lock themselves, so
        // this thread must not still hold it when it sends them.
        const auto& record = PlayingInfo::shared();
        const std::lock_guard lock(*record);
        record->songHash = hash;
    }
    const Value running{{"state", 2}, {"error", 0}};
    downloader_->updateDownloadKey("otherhash", Value{{"state", 4}, {"error", 1}});
    downloader_->updateDownloadKey(hash, running);
    auto info = std::make_shared<ZQDownloadingInfo>();
    info->speedAvg = 1234;
    info->speedNow = 5678;
    // One progress record feeds two places: its speeds are copied to the current-song record, and
    // the playing task keeps the record for itself. Both are checked below.
    downloader_->updateProgressDownloadKey(hash, info);
    downloader_->updateProgressDownloadKey("otherhash", info);

    const auto& record = PlayingInfo::shared();
    const std::lock_guard lock(*record);
    EXPECT_EQ(record->loadingInfo, running);
    EXPECT_EQ(record->cacheAvgSpeed, 1234);
    EXPECT_EQ(record->cacheCurrentSpeed, 5678);
    ASSERT_TRUE(playing->downloadingInfoRecord());
    EXPECT_EQ(playing->downloadingInfoRecord()->speedNow, 5678);
}

TEST_F(DownloaderStateTest, ProgressIsPostedOnlyWhileTheTaskStillDownloads) {
    const auto running = ListTask("aaaa0000aaaa0000aaaa0000aaaa0000", ZQDownloadStatus::Downloading);
    // Named for what happens to it later: it starts as a downloading task, so that its progress
    // report is accepted and a post is queued before the pause.
    const auto paused = ListTask("bbbb0000bbbb0000bbbb0000bbbb0000", ZQDownloadStatus::Downloading);
    const auto info = std::make_shared<ZQDownloadingInfo>();
    // Nothing may run the main queue between the two reports and the pause. The leftovers of the
    // two starts are therefore drained beforehand.
    test::NotificationRecorder::drainMainQueue();
    recorder_.heard.clear();
    downloader_->updateProgressDownloadKey(running->fileKey(), info);
    downloader_->updateProgressDownloadKey(paused->fileKey(), info);
    // Paused before the main queue runs the post: the post is skipped.
    downloader_->pauseDownloadTaskWithHash(paused->fileHash(), false);
    test::NotificationRecorder::drainMainQueue();

    const auto progress = recorder_.named("MusicDownloadManagerDownloadProgressNotification");
    // Asserted rather than expected, because front() on an empty list would be undefined. Two
    // reports went in; the one post that remains must belong to the task that was not paused.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress.front().userInfo["downloadkey"].object(), plat::ObjectRef(running));
    EXPECT_EQ(progress.front().userInfo["songName"].toString(), running->saveName());
    EXPECT_TRUE(paused->downloadingInfoRecord()) << "the record is stored all the same";
}

// The page's play command holds the current-song record while it asks for a
// play task; a report arriving meanwhile must not hold the downloader's lock
// while it waits for the record.
TEST_F(DownloaderStateTest, AReportWaitingForTheCurrentSongDoesNotBlockPlayRequests) {
    const std::string hash = "cafe0000cafe0000cafe0000cafe0000";
    PlayingTask(hash, 1);
    const auto& record = PlayingInfo::shared();
    // A unique_lock, because the record has to be released by hand before the reporting thread is
    // joined.
    std::unique_lock recordLock(*record);
    record->songHash = hash;
    std::thread reports([&] {
        downloader_->updateProgressDownloadKey(hash, std::make_shared<ZQDownloadingInfo>());
        downloader_->updateDownloadKey(hash, Value{{"state", 2}, {"error", 0}});
    });
    // Give the report every chance to be inside, waiting for the record.
    ASSERT_TRUE(test::waitUntil([&] { return downloader_->playingTask()->downloadingInfoRecord().has_value(); }));
    // The request runs on a thread of its own, so that a downloader lock held too long shows as a
    // timeout in wait_for instead of hanging the test.
    auto asked = std::async(std::launch::async, [&] {
        downloader_->startDownloadTaskWithHash(hash, "Song", "wav", {}, 0, 1, nullptr, "", "");
        return downloader_->downloadTask(hash) != nullptr;
    });
    EXPECT_EQ(asked.wait_for(test::scaled(std::chrono::seconds(20))), std::future_status::ready)
        << "the downloader's lock was held while waiting for the record";
    // Must come before the join: the reporting thread cannot finish while the record is locked. It
    // also lets asked.get() return if the wait above ran out.
    recordLock.unlock();
    reports.join();
    EXPECT_TRUE(asked.get());
}

// A readable path, a finished download and a cache file are each streamed without a fetch.
// Otherwise a usable hash and an extension are needed, and a playing task is made.
TEST_F(DownloaderStateTest, PlayRequestsPreferAReadableFileAndRefuseWhatCannotBeFetched) {
    const fs::path songs = DirectoryManager::cacheSongsDirectory();
    fs::create_directories(songs);
    const fs::path local = songs / "local-copy.wav";
    fs::copy_file(test::generatedMedia("tone.wav"), local, fs::copy_options::overwrite_existing);
    // The name holds a slash and a colon, so the path is built with the shared path function
    // rather than by hand. The quality passed here, 1, is the one the requests below use; both
    // paths depend on it.
    const fs::path finalFile =
        *generateDownloadPathWithSaveName(DirectoryManager::musicDirectory(), "AC/DC: Live", "wav", 1);
    fs::create_directories(finalFile.parent_path());
    fs::copy_file(test::generatedMedia("tone.wav"), finalFile, fs::copy_options::overwrite_existing);
    const std::string cachedHash = "c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0";
    fs::copy_file(test::generatedMedia("tone.wav"), *getCachePathWithSaveName(songs, cachedHash, "wav", 1),
                  fs::copy_options::overwrite_existing);
    struct Case {
        const char* name;
        std::string hash, path, fileName, ext;
        bool accepted;
        bool local;  // a stream at once, and no playing task
    };
    // The two rows with /no/such/file.wav differ in their hash. With one, the unreadable path is
    // passed over and the song is fetched; without one, nothing is left to ask the tracker for and
    // the request is refused.
    const Case cases[] = {
        {"a readable path without a hash", "", local.string(), "x", "wav", true, true},
        {"the finished download", "d1d1d1d1", "", "AC/DC: Live", "wav", true, true},
        {"the cache file", cachedHash, "", "nothing", "wav", true, true},
        {"to be fetched", "e2e2e2e2", "/no/such/file.wav", "nothing", "wav", true, false},
        {"an unreadable path without a hash", "", "/no/such/file.wav", "x", "wav", false, false},
        {"no extension", "e2e2e2e2", "", "x", "", false, false},
        {"a hash that leaves the folder", "../e2e2e2e2", "", "x", "wav", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayTaskRequest request;
        request.songHash = c.hash;
        request.filePath = c.path;
        request.fileName = c.fileName;
        request.extName = c.ext;
        request.qualityType = 1;
        // Stays empty when the handler is not called, which the check below reads as no stream. It
        // is read straight after the call, without running the main loop, so a local file has to
        // be answered before the start returns.
        std::optional<bool> streamed;
        bool onCaller = false;
        const auto caller = std::this_thread::get_id();
        EXPECT_EQ(downloader_->startPlayTaskWithHash(
                      request, PlayTaskSource::CompleteHandler([&](PlimoPlayer::NetStreamObject* stream) {
                          streamed = stream != nullptr && stream->GetSize() > 0;
                          onCaller = std::this_thread::get_id() == caller;
                      })),
                  c.accepted);
        EXPECT_EQ(streamed.value_or(false), c.local);
        if (c.local) {
            EXPECT_TRUE(onCaller);
        }
        const auto playing = downloader_->playingTask();
        EXPECT_EQ(playing != nullptr, c.accepted && !c.local);
        if (playing) {
            // A fetched song is saved at the path where the cache-file row finds its copy, so both
            // must be built from the same hash, extension and quality.
            EXPECT_EQ(playing->savePath(), getCachePathWithSaveName(songs, c.hash, "wav", 1)->string());
            EXPECT_TRUE(playing->isP2pPriority());
            EXPECT_EQ(playing->priority(), 1);
        }
        // Comes before the end of the loop body because the handler refers to locals of this
        // round.
        downloader_->stopPreviousPlayingTask();
    }
}

TEST_F(DownloaderStateTest, DownloadRequestsWithAFinishedFileOrBadArgumentsMakeNoEngineTask) {
    const std::string hash = "f1f1f1f1f1f1f1f1f1f1f1f1f1f1f1f1";
    // Quality 3 is part of the path, and the request below passes the same 3; with another value
    // the finished file would not be found.
    const fs::path finalFile = *generateDownloadPathWithSaveName(DirectoryManager::musicDirectory(), "Done", "wav", 3);
    fs::create_directories(finalFile.parent_path());
    fs::copy_file(test::generatedMedia("tone.wav"), finalFile, fs::copy_options::overwrite_existing);
    downloader_->startDownloadTaskWithHash(hash, "Done", "wav", {}, 0, 3, nullptr, "", "");
    EXPECT_EQ(downloader_->downloadTask(hash), nullptr);
    EXPECT_EQ(centre_->getDownkeyWithHash(hash), nullptr) << "no engine task";
    // The success of an already finished file is heard through the main loop, so it has to be
    // waited for even though no transfer takes place.
    ASSERT_TRUE(recorder_.waitFor(kSucceeded));
    const auto note = recorder_.named(kSucceeded).front();
    EXPECT_EQ(note.userInfo["savePath"].toString(), finalFile.string());
    EXPECT_EQ(note.userInfo["downKey"].objectAs<ZQDownLoadKey>()->fileSize(), fs::file_size(finalFile))
        << "the size is read from the file";
    EXPECT_TRUE(recorder_.named("MusicDownloadManagerDownloadStartNotification").empty());

    // An empty hash, name or extension is refused, and so is a path separator in the hash or the
    // extension, as both become part of a file path. Refusal is silent, so the test looks for the
    // absence of a task.
    for (const auto& [badHash, name, ext] :
         {std::tuple{"", "n", "wav"}, std::tuple{"h1", "", "wav"}, std::tuple{"h1", "n", ""},
          std::tuple{"../h1", "n", "wav"}, std::tuple{"h1", "n", "w/av"}}) {
        downloader_->startDownloadTaskWithHash(badHash, name, ext, {}, 0, 1, nullptr, "", "");
        EXPECT_EQ(downloader_->downloadTask("h1"), nullptr);
        EXPECT_EQ(downloader_->downloadTask("../h1"), nullptr);
    }
    // Pausing an unknown hash and deleting an empty one report false instead of failing in some
    // harder way.
    EXPECT_FALSE(downloader_->pauseDownloadTaskWithHash("h1", true));
    EXPECT_FALSE(downloader_->deleteDownloadTaskWithHash("", true));
}

TEST_F(DownloaderStateTest, ACachedVideoGetsItsFileUrlAtOnce) {
    const std::string hash = "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1";
    const fs::path cached = *getCachePathWithSaveName(DirectoryManager::cacheSongsDirectory(), hash, "mp4", 0);
    fs::create_directories(cached.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is looked up. Its text is no real video, so the answer cannot depend on the contents being
    // playable.
    std::ofstream(cached) << "video";
    PlayingTask("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2", 1);
    std::optional<std::string> url;
    downloader_->startPlayMVTaskWithHash(hash, "clip", false, [&](const std::optional<std::string>& u) { url = u; });
    EXPECT_EQ(url, "file://" + cached.string());
    EXPECT_EQ(downloader_->playingTask(), nullptr) << "the song's playing task was stopped first";
}

TEST_F(DownloaderStateTest, ARefusedVideoCallsItsHandlerWithoutAUrl) {
    for (const char* hash : {"", "../a1a1a1a1", "a1/a1a1a1"}) {
        SCOPED_TRACE(hash);
        // Started again in each round, since the refused request of the round before has stopped
        // it. Without a running song the last check would prove nothing.
        PlayingTask("b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2", 1);
        int calls = 0;
        // Starts with a text, so that a handler called without a URL can be told from one that was
        // not called.
        std::optional<std::string> url = "unset";
        downloader_->startPlayMVTaskWithHash(hash, "clip", false, [&](const std::optional<std::string>& u) {
            ++calls;
            url = u;
        });
        EXPECT_EQ(calls, 1) << "a caller waiting on the handler would wait for ever";
        EXPECT_EQ(url, std::nullopt);
        EXPECT_EQ(downloader_->playingTask(), nullptr) << "no video task, and the song's was stopped";
    }
}
