// The downloader over the real centre, engine and network on 127.0.0.1:
// lighttpd serves (rate-limited) tones that ffmpeg made, the tracker stub
// answers each song's hash with its own address, and the folders live in
// the temporary home of this program.
#include "DownloaderFixture.h"

#include "engine/download/stream/InfoFile.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/folders/SongFilePaths.h"
#include "platform/files/Bundle.h"
#include "support/ChildProcess.h"
#include "support/GeneratedMedia.h"
#include "support/Lighttpd.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using plat::Value;
using namespace std::chrono_literals;

// Both tools print the hex digest first and the file name after it, so the cut keeps 32 characters
// for MD5 and 64 for SHA-256. The tool name is compared as text, not by pointer.
std::string digest(const char* tool, const fs::path& file) {
    return test::runProcess({tool, file.string()}).output.substr(0, tool == std::string("md5sum") ? 32 : 64);
}

/// A held_file_server.py on loopback serving the test's "root" folder.
class HeldFileServer {
public:
    /// Holds nothing: every body goes out whole.
    static constexpr std::int64_t kHoldsNothing = std::numeric_limits<std::int64_t>::max();

    /// `kbytesPerSecond` above 0 paces every body to that rate.
    HeldFileServer(const fs::path& root, std::int64_t holdAt, int kbytesPerSecond = 0)
        : process_({"/usr/bin/python3", std::string(DOWNLOAD_TEST_DIR) + "/held_file_server.py", root.string(),
                    state_.path().string(), std::to_string(holdAt), std::to_string(kbytesPerSecond)}) {
        // The server's first line of output is its port. If no line comes, port_ stays 0 and
        // started() is false, which tests check before they use url().
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
    }
    bool started() const { return port_ > 0; }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
    /// Lets the held bytes go, to every request from now on.
    void release() const { std::ofstream(state_ / "released").flush(); }
    /// The Range start of each request so far, "-" for none.
    std::vector<std::string> ranges() const { return lines("ranges.log"); }
    /// The connections accepted so far that are not over yet.
    int openConnections() const {
        // The log gets one line per event, "+" for a connection opened and another mark for one
        // that ended, so "+", "+", "-" leaves 1 open.
        int open = 0;
        for (const auto& line : lines("connections.log")) open += line == "+" ? 1 : -1;
        return open;
    }

private:
    // A log that does not exist yet cannot be opened and reads as no lines, so asking before the
    // first request is fine.
    std::vector<std::string> lines(const std::string& log) const {
        std::vector<std::string> found;
        std::ifstream in(state_ / log);
        for (std::string line; std::getline(in, line);) found.push_back(line);
        return found;
    }

    // Must stay ahead of process_: members are built in this order and the child's arguments
    // already need the folder's path. It also means the folder is removed after process_ has been
    // destroyed.
    test::TempDir state_;
    test::ChildProcess process_;
    int port_ = 0;
};

/// The earliest offset that the Range starts from HeldFileServer::ranges ask for.
std::int64_t earliestStart(const std::vector<std::string>& ranges) {
    // A request without a Range starts at the first byte, so "-" counts as 0. {"8192", "4096"}
    // gives 4096, and no requests at all leave the largest value, which matches no real offset.
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (const auto& range : ranges) earliest = std::min<std::int64_t>(earliest, range == "-" ? 0 : std::stoll(range));
    return earliest;
}

// Runs the downloader against servers on this machine. A test calls Serve first, which makes the
// songs, the servers, the centre and the downloader; it may then point the tracker elsewhere with
// Announce before Start. Results are read from recorder_, from the tasks and from the files on
// disk.
class DownloaderEndToEndTest : public testing::Test {
protected:
    /// `count` songs of distinct content served at `kbytesPerSecond`.
    void Serve(int count, int kbytesPerSecond) {
        fs::create_directories(dir_ / "root");
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        for (int i = 0; i < count; ++i) {
            const std::string name = "song" + std::to_string(i) + ".wav";
            fs::copy_file(test::generatedMedia("tone.wav"), dir_ / "root" / name);
            // All songs are copies of one tone, so the test's name and the index are appended to
            // make their contents, and with them their hashes, differ. This has to come before the
            // digest below, which is the hash the song is known by.
            std::ofstream(dir_ / "root" / name, std::ios::app) << info->name() << i;
            songs_.push_back({name, digest("md5sum", dir_ / "root" / name)});
        }
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path(), kbytesPerSecond);
        ASSERT_TRUE(server_->started()) << "lighttpd did not start";
        Announce([this](const Song& song) { return server_->url(song.name); });
        centre_ = test::stubTrackerCentre(reachability_, tracker_, 30);
        downloader_ = Downloader::create(*centre_);
    }
    struct Song {
        std::string name;
        std::string hash;
    };
    /// Has the tracker answer each song's hash with `url(song)`.
    void Announce(const std::function<std::string(const Song&)>& url) {
        // Builds the answers for all songs afresh, so a later call can move every song to another
        // server. The size is read from the file on disk and therefore includes the bytes Serve
        // appended.
        Value scripts = Value::mutableDictionary();
        for (const auto& song : songs_)
            scripts.set("/song/" + song.hash,
                        Value{{"json", Value{{"status", 1},
                                             {"url", plat::Array{url(song)}},
                                             {"fileSize",
                                              static_cast<std::int64_t>(fs::file_size(dir_ / "root" / song.name))}}}});
        tracker_.setScripts(scripts);
    }
    void TearDown() override {
        // Still null if Serve gave up because lighttpd did not start.
        if (downloader_) {
            downloader_->stopPreviousPlayingTask();
            for (const auto& song : songs_) downloader_->deleteDownloadTaskWithHash(song.hash, false);
        }
        // Lets notifications queued by the calls above run while the fixture's members still
        // exist.
        test::NotificationRecorder::drainMainQueue();
    }

    void Start(int i) {
        downloader_->startDownloadTaskWithHash(songs_[i].hash, Title(i), "wav", {}, 0, 1, nullptr, "", "");
    }
    // The test's name is part of the title because the tests save into one music folder; with the
    // index it keeps their files apart.
    std::string Title(int i) const {
        return testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(" ") + std::to_string(i);
    }
    // Has to use the same title and extension as Start, or the digests would be taken from a path
    // the downloader does not write.
    fs::path FinalPath(int i) const {
        return *generateDownloadPathWithSaveName(DirectoryManager::musicDirectory(), Title(i), "wav", 1);
    }
    fs::path Source(int i) const { return dir_ / "root" / songs_[i].name; }
    bool Succeeded(const std::string& hash) const {
        for (const auto& note : recorder_.named("MusicDownloadManagerDownloadSucceedNotification"))
            if (note.userInfo["downKey"].objectAs<ZQDownLoadKey>()->fileHash() == hash) return true;
        return false;
    }
    std::size_t Started() const { return recorder_.named("MusicDownloadManagerDownloadStartNotification").size(); }
    /// Runs the main loop until the task of song `i` has written some bytes.
    bool RunUntilUnderWay(int i) {
        // Runs the main loop instead of sleeping, so work queued there goes on during the wait. A
        // missing task or a task without a report yet counts as not under way.
        return plat::RunLoop::main().runUntil(
            [&] {
                const auto task = downloader_->downloadTask(songs_[i].hash);
                const auto record = task ? task->downloadingInfoRecord() : std::nullopt;
                return record && record->downloadSize > 0;
            },
            test::scaled(60s));
    }

    test::TempDir dir_;
    std::vector<Song> songs_;
    std::unique_ptr<test::LighttpdServer> server_;
    test::ScopedTrackerSalts salts_;
    test::TrackerServer tracker_;
    // The order matters at the end of a test: members are destroyed from the last to the first, so
    // the recorder goes first, then the downloader, then the centre it was created on, and the
    // tracker and the served folder after them.
    plat::Reachability reachability_;
    std::unique_ptr<ZQDownloadCenter> centre_;
    std::shared_ptr<Downloader> downloader_;
    test::NotificationRecorder recorder_;
};

}  // namespace

TEST_F(DownloaderEndToEndTest, FourSongsRunThreeAtATimeAndTheFourthFollows) {
    Serve(4, 96);
    std::vector<std::shared_ptr<ZQDownloadTask>> tasks;
    for (int i = 0; i < 4; ++i) {
        Start(i);
        tasks.push_back(downloader_->downloadTask(songs_[i].hash));
    }
    // Checked straight after the four starts, before the main loop has run: the fourth is queued
    // because three are already going.
    EXPECT_EQ(tasks[3]->downloadStatus(), ZQDownloadStatus::Waiting);
    // Read as the fourth's start is heard, however soon a first success
    // comes: the starts heard before it, and whether one of the first three
    // had succeeded.
    std::optional<std::size_t> startsBeforeFourth;
    // Both stay empty if the fourth's start is not heard, and an empty optional equals neither 3
    // nor true, so the checks below would fail instead of passing by accident.
    std::optional<bool> fourthAfterASuccess;
    const auto startObserver = plat::NotificationCenter::defaultCenter().addObserver(
        "MusicDownloadManagerDownloadStartNotification", [&](const plat::Notification& note) {
            if (note.userInfo["hash"].toString() != songs_[3].hash) return;
            const auto starts = recorder_.named("MusicDownloadManagerDownloadStartNotification");
            // Leaves out the fourth's own start, so the count is the same whether recorder_ or
            // this observer is told of it first.
            startsBeforeFourth = static_cast<std::size_t>(std::count_if(
                starts.begin(), starts.end(),
                [&](const plat::Notification& start) { return start.userInfo["hash"].toString() != songs_[3].hash; }));
            fourthAfterASuccess = std::any_of(tasks.begin(), tasks.begin() + 3, [](const auto& task) {
                return task->downloadStatus() == ZQDownloadStatus::Succeeded;
            });
        });

    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return Started() == 4; }, test::scaled(120s)));
    EXPECT_EQ(startsBeforeFourth, 3u);
    EXPECT_EQ(fourthAfterASuccess, true);
    EXPECT_FALSE(recorder_.named("MusicDownloadManagerDownloadProgressNotification").empty());

    ASSERT_TRUE(recorder_.waitFor("MusicDownloadManagerDownloadSucceedNotification", 4, 120s));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Succeeded(songs_[i].hash));
        EXPECT_EQ(digest("sha256sum", FinalPath(i)), digest("sha256sum", Source(i)));
        // A finished task is dropped from the downloader, so from here on the song exists only as
        // its file.
        EXPECT_EQ(downloader_->downloadTask(songs_[i].hash), nullptr);
    }
    EXPECT_TRUE(recorder_.named("MusicDownloadManagerDownloadFailureNotification").empty());
}

// The paused run and the resumed one fetch from two servers, so that any
// request the first one sees after the pause has settled is the paused
// download's, however late it comes: it is looked for once the resumed run
// has finished.
TEST_F(DownloaderEndToEndTest, PauseStopsTheRequestsAndAStartResumesWhereTheSideFileEnds) {
    Serve(1, 0);
    const HeldFileServer paused(dir_ / "root", HeldFileServer::kHoldsNothing, 24);
    const HeldFileServer resumed(dir_ / "root", HeldFileServer::kHoldsNothing, 24);
    ASSERT_TRUE(paused.started() && resumed.started());
    // Replaces the lighttpd address that Serve announced. The pace of 24 kB a second keeps the
    // download unfinished long enough for the pause to land in the middle.
    Announce([&](const Song& song) { return paused.url(song.name); });
    Start(0);
    ASSERT_TRUE(RunUntilUnderWay(0));
    const auto engineReports = std::make_shared<test::RecordingReceiver>();
    // Added under an id other than the downloader's own, and before the pause, so that the
    // engine's stop report cannot slip by unheard.
    centre_->addCallback(engineReports, Downloader::kCallerId + 1);
    ASSERT_TRUE(downloader_->pauseDownloadTaskWithHash(songs_[0].hash, true));
    const auto task = downloader_->downloadTask(songs_[0].hash);
    // The task reads as paused at once, while the engine winds down on its own time; that is why
    // the waits below are needed.
    EXPECT_EQ(task->downloadStatus(), ZQDownloadStatus::Paused);

    // The engine reports the stop once it has dropped its requests, and a
    // paced body notices its client gone a piece later: after both, nothing
    // of the first run is on its way.
    EXPECT_TRUE(test::waitUntil([&] { return engineReports->saw(songs_[0].hash, engine::DownTaskState::kStopped); },
                                test::scaled(30s)));
    ASSERT_TRUE(test::waitUntil([&] { return paused.openConnections() == 0; }, test::scaled(60s)))
        << "a paused download kept its connection";
    const std::vector<std::string> settled = paused.ranges();
    ASSERT_FALSE(settled.empty());

    const std::string workFile = *getTempPathWithSongHash(DirectoryManager::cacheSongsDirectory(), songs_[0].hash);
    std::vector<engine::ByteRange> ranges;
    std::int64_t size = 0;
    ASSERT_TRUE(engine::InfoFile(workFile, ".info").Read(ranges, size));
    ASSERT_FALSE(ranges.empty());
    // Only a range starting at 0 tells where the file's unbroken beginning ends. With {offset 0,
    // length 40000} and {offset 90000, length 1000} the result is 40000, the first byte still
    // missing, and anything stored further on does not move it.
    const std::int64_t recorded = ranges.front().offset == 0 ? ranges.front().length : 0;
    ASSERT_GT(recorded, 0);

    // The tracker still names the first server, so the new address is put on the task itself
    // before it is started again.
    task->setDownUrls({resumed.url(songs_[0].name)});
    Start(0);
    ASSERT_TRUE(recorder_.waitFor("MusicDownloadManagerDownloadSucceedNotification", 1, 120s));
    EXPECT_EQ(paused.ranges(), settled) << "a paused download sent requests";
    ASSERT_FALSE(resumed.ranges().empty());
    // Compares the earliest start of all requests and not the first logged one, since a run may
    // send several. Starting below `recorded` would fetch bytes again, starting above it would
    // leave a gap.
    EXPECT_EQ(earliestStart(resumed.ranges()), recorded);
    EXPECT_EQ(digest("sha256sum", FinalPath(0)), digest("sha256sum", Source(0)));
}

TEST_F(DownloaderEndToEndTest, DeleteRemovesTheSideFileAndStartsTheWaitingTask) {
    Serve(4, 24);
    for (int i = 0; i < 4; ++i) Start(i);
    ASSERT_TRUE(RunUntilUnderWay(0));
    const fs::path sideFile = *getInfoFileWithSongHash(DirectoryManager::cacheSongsDirectory(), songs_[0].hash);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(sideFile); }, test::scaled(30s)));
    // Start notifications arrive through the main queue, so it is emptied before they are counted.
    // At 24 kB a second the first three are still running, which leaves the fourth waiting.
    test::NotificationRecorder::drainMainQueue();
    ASSERT_EQ(Started(), 3u);

    ASSERT_TRUE(downloader_->deleteDownloadTaskWithHash(songs_[0].hash, true));
    EXPECT_EQ(downloader_->downloadTask(songs_[0].hash), nullptr);
    // The free slot is filled within the delete call itself, so the status is right without
    // running the main loop; only the start notification has to be drained first.
    EXPECT_EQ(downloader_->downloadTask(songs_[3].hash)->downloadStatus(), ZQDownloadStatus::Downloading);
    test::NotificationRecorder::drainMainQueue();
    EXPECT_EQ(Started(), 4u);
    // The side file goes a little later than the call returns, so its removal is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return !fs::exists(sideFile); }, test::scaled(30s)));
    EXPECT_FALSE(downloader_->deleteDownloadTaskWithHash(songs_[0].hash, true)) << "it is gone";
    EXPECT_FALSE(downloader_->pauseDownloadTaskWithHash("", true));
}

TEST_F(DownloaderEndToEndTest, PlayingADownloadingSongSharesItsEngineTask) {
    Serve(2, 48);
    // The two rounds differ in who is left at the end: song 0 is still being played when its
    // download succeeds, song 1 has its playback stopped halfway and must finish as a plain
    // download.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Start(i);
        ASSERT_TRUE(RunUntilUnderWay(i));
        const auto task = downloader_->downloadTask(songs_[i].hash);
        PlayTaskRequest request;
        request.songHash = songs_[i].hash;
        request.fileName = Title(i);
        request.extName = "wav";
        request.qualityType = 1;
        std::promise<bool> streamed;
        ASSERT_TRUE(downloader_->startPlayTaskWithHash(
            request, PlayTaskSource::CompleteHandler(
                         [&](PlimoPlayer::NetStreamObject* stream) { streamed.set_value(stream != nullptr); })));
        auto handed = streamed.get_future();
        // This blocks without running the main loop, so the stream has to be handed over by
        // another thread or before this point; a handler queued on the main loop would time out
        // here.
        ASSERT_EQ(handed.wait_for(test::scaled(60s)), std::future_status::ready);
        EXPECT_TRUE(handed.get());
        EXPECT_EQ(downloader_->playingTask()->savePath(), task->savePath())
            << "the player's task writes the user's file";
        // Song 0 has finished by the second round, so a count of 1 means that player and download
        // are served by the same entry.
        EXPECT_EQ(centre_->downloadingList().size(), 1u) << "one engine task";
        if (i == 1) {
            // Stopping playback hands the download back under its own key.
            downloader_->stopPreviousPlayingTask();
            EXPECT_EQ(downloader_->playingTask(), nullptr);
            // Compares the objects, not just the hashes: the centre must hold the very key the
            // download was started with, or its later reports would miss the task.
            EXPECT_EQ(centre_->getDownkeyWithHash(songs_[i].hash), task);
        }
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return Succeeded(songs_[i].hash); }, test::scaled(120s)));
        EXPECT_EQ(digest("sha256sum", FinalPath(i)), digest("sha256sum", Source(i)));
        EXPECT_EQ(Started(), static_cast<std::size_t>(i + 1)) << "sharing posts no start";
        // Ends the playback left over from round 0 so that round 1 starts with nothing playing. In
        // round 1 it is a second stop.
        downloader_->stopPreviousPlayingTask();
    }
}

TEST_F(DownloaderEndToEndTest, DownloadOverHttpReplacesAFileAndRefusesNamesThatLeaveTheFolder) {
    Serve(1, 0);
    const fs::path folder = dir_ / "lyrics";
    fs::create_directories(folder);
    std::ofstream(folder / "song.zql") << "stale";
    struct Case {
        const char* name;
        std::string fileName;
        bool succeeds;
    };
    // The order matters: the first case overwrites the stale file, and the two refused names come
    // after it, so the check at the end shows that refusing them did not remove the good file.
    const Case cases[] = {
        {"replaces", "song.zql", true}, {"leaves the folder", "../song.zql", false}, {"empty", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<std::pair<std::optional<fs::path>, bool>> answered;
        downloader_->downloadOverHTTP(
            server_->url(songs_[0].name), folder, c.fileName,
            [&](const std::optional<fs::path>& file, const std::optional<plat::Error>& error) {
                answered.set_value({file, error.has_value()});
            });
        auto answer = answered.get_future();
        ASSERT_EQ(answer.wait_for(test::scaled(60s)), std::future_status::ready);
        const auto [file, failed] = answer.get();
        // A refused name is also reported through the handler, as an error, so every case gets an
        // answer to wait for.
        EXPECT_EQ(failed, !c.succeeds);
        if (c.succeeds) {
            ASSERT_TRUE(file);
            EXPECT_EQ(digest("sha256sum", *file), digest("sha256sum", Source(0)));
        }
    }
    EXPECT_TRUE(fs::exists(folder / "song.zql"));
}

// A downloader killed mid-download leaves its working and side files; the
// next run of the same song asks only for the rest. The server holds every
// byte past kHoldAt until the first run is dead, so the kill falls at the
// same point however fast the machine is.
TEST_F(DownloaderEndToEndTest, AKilledDownloaderResumesFromTheRecordedLengthOnItsNextRun) {
    constexpr std::int64_t kHoldAt = 100 * 1024;
    Serve(1, 0);
    // With a shorter file nothing would be held back and the first run could finish before it is
    // killed.
    ASSERT_GT(static_cast<std::int64_t>(fs::file_size(Source(0))), kHoldAt);
    const HeldFileServer held(dir_ / "root", kHoldAt);
    ASSERT_TRUE(held.started());
    Announce([&](const Song& song) { return held.url(song.name); });
    const std::string workFile = *getTempPathWithSongHash(DirectoryManager::cacheSongsDirectory(), songs_[0].hash);
    // Both runs get the same arguments. The hash leads the second run to the first one's working
    // file, and the title makes it save where FinalPath(0) looks.
    const std::vector<std::string> argv{DOWNLOADER_PROBE, plat::resourceFolder().string(), tracker_.url("/song"),
                                        songs_[0].hash, Title(0)};
    // Reads how much of the file's beginning the side file vouches for. It gives 0 while there is
    // no readable side file, no range, or none starting at 0, so it can be polled from the moment
    // the first run starts.
    const auto recordedLength = [&]() -> std::int64_t {
        std::vector<engine::ByteRange> ranges;
        std::int64_t size = 0;
        if (!engine::InfoFile(workFile, ".info").Read(ranges, size) || ranges.empty() || ranges.front().offset != 0)
            return 0;
        return ranges.front().length;
    };
    std::size_t firstRunRequests = 0;
    {
        test::ChildProcess first(argv);
        ASSERT_TRUE(first.readUntil("started", test::scaled(30s)));
        // Waits for the record to reach exactly 102400 bytes. The server sends no more than that,
        // so the value stands still and the kill cannot race with a further write.
        ASSERT_TRUE(test::waitUntil([&] { return recordedLength() == kHoldAt; }, test::scaled(60s)))
            << "recorded " << recordedLength();
        // SIGKILL cannot be caught, so the first run gets no chance to tidy up or write a last
        // record.
        ASSERT_TRUE(first.signal(SIGKILL));
        const auto ending = first.waitForEnd(test::scaled(30s));
        ASSERT_TRUE(ending && ending->signal == SIGKILL);
        // Counted after the process is dead, so no request of the first run can be added later.
        // The count then serves as the index of the second run's first request.
        firstRunRequests = held.ranges().size();
    }
    EXPECT_EQ(recordedLength(), kHoldAt) << "the kill leaves the record as it was";
    ASSERT_GE(firstRunRequests, 1u);
    EXPECT_EQ(held.ranges().front(), "-") << "the first run asked for the whole file";

    // Has to come before the second run, which would otherwise wait for bytes past the hold and
    // not finish.
    held.release();
    test::ChildProcess second(argv);
    const auto ending = second.waitForEnd(test::scaled(120s));
    ASSERT_TRUE(ending && ending->exitCode == 0) << second.output();
    EXPECT_EQ(digest("sha256sum", FinalPath(0)), digest("sha256sum", Source(0)));
    const auto ranges = held.ranges();
    ASSERT_GT(ranges.size(), firstRunRequests);
    // If the first run sent one request, ranges[0] is its "-" and ranges[1] must be "102400".
    // Starting at 0 would mean that the record was ignored.
    EXPECT_EQ(ranges[firstRunRequests], std::to_string(kHoldAt)) << "the second run resumes where the record ends";
}
