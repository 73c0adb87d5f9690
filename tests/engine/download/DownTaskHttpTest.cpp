// A download task through the real factory, HTTP protocol and network object
// from lighttpd on 127.0.0.1 into a real file stream, with the engine's tick
// driven by the test.
#include "engine/download/protocol/ProtocolFactory.h"
#include "engine/download/task/DownTask.h"
#include "engine/net/network/Network.h"

#include "engine/download/stream/DownErrorCode.h"
#include "engine/download/stream/InfoFile.h"

#include "../net/NetworkPeers.h"
#include "DownloadedBytes.h"
#include "OtherFileSystemDir.h"
#include "TaskDoubles.h"
#include "support/Files.h"
#include "support/Lighttpd.h"
#include "support/Process.h"
#include "support/ScriptedFtpManager.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <optional>
#include <stop_token>

namespace {

using StreamAutoReader = engine::StreamAutoPtr<engine::NetStreamObject>;

std::string taskHttpFileSha256(const std::filesystem::path& file) { return test::sha256Hex(test::fileText(file)); }

// md5sum prints the digest first, so the first 32 characters of its output are the lower-case hex
// hash. Empty output gives an empty string instead of an exception, because the substring starts
// at position 0.
std::string taskHttpMd5sum(const std::filesystem::path& file) {
    return test::runProcess({"md5sum", file.string()}).output.substr(0, 32);
}

// Fixture that runs one task at a time. The test thread, the tick thread and the pools' jobs all
// work around the same task, so the fixture calls into the task and its tick state under lock_. A
// test that needs several runs pairs each StartTask with an EndTask, while callback_ keeps
// collecting reports across the runs.
class DownTaskHttpTest : public testing::Test {
protected:
    // Only the root folder is served. The download lands beside it in dir_, so a served original
    // and its cached copy can't be the same file.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "root");
        test::writeFileBytes(dir_ / "root" / "song.mp3",
                             {reinterpret_cast<const std::uint8_t*>(song_.data()), song_.size()});
        // At the 256 KiB/s used with this file, 32 MiB would take about 128 seconds, which leaves
        // ample time to take the server away in the middle.
        const std::string longSong = test::seededBytes(32 * 1024 * 1024, 96);
        test::writeFileBytes(dir_ / "root" / "long.mp3",
                             {reinterpret_cast<const std::uint8_t*>(longSong.data()), longSong.size()});
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path());
        // A failed assertion here returns from SetUp and gtest skips the test body, but TearDown
        // still runs. EndTask therefore has to cope with a task that was never made.
        ASSERT_TRUE(server_->started()) << "lighttpd did not start";
        ASSERT_TRUE(test::StartForHttp(network_));
        factory_.SetNetworkState(1, "wifi");
    }
    void TearDown() override { EndTask(); }

    using TaskSetUp = std::function<void(engine::DownFileInfo&, engine::DownTask&)>;

    // Creates, configures and starts the task in one hold of lock_, so neither a tick nor another
    // lock holder sees it half set up. End an earlier run with EndTask first: assigning ticks_
    // joins a thread that is still running, and that thread may be waiting for the lock_ held
    // here. The assertion on Start leaves only this function, not the calling test.
    void StartTask(const std::string& name, std::int32_t speedLimit, const TaskSetUp& setUp = {}) {
        engine::DownFileInfo info;
        info.key = "song";
        info.dataPath = DataPath().string();
        info.urls = {server_->url(name)};
        info.extension = "mp3";
        const std::lock_guard guard(lock_);
        task_ = std::make_shared<engine::DownTask>(
            engine::DownTask::Links{lock_, pool_, hashPool_, callback_, factory_, registry_, {}}, info);
        // The constructor has already been given info by now, so edits made by setUp reach the
        // task through UpdateFileInfo. Both happen before Start, and setUp runs with lock_ held,
        // so it must not take that lock itself.
        if (setUp) {
            setUp(info, *task_);
            task_->UpdateFileInfo(info);
        }
        ASSERT_TRUE(task_->Start());
        // Kept for Ticks, which applies the same limit again on each downloading pass.
        speedLimit_ = speedLimit;
        task_->SetSpeedLimit(speedLimit);
        ticks_ = std::jthread([this](const std::stop_token& stop) { Ticks(stop); });
    }
    /// What the engine's tick loop does for one task.
    void Ticks(const std::stop_token& stop) {
        // The counter goes up on each pass, including those cut short by continue, so writes are
        // flushed on passes 3, 6, 9 and so on, if the task is downloading then.
        for (int second = 1;; ++second) {
            std::unique_lock wait(tickMutex_);
            // The predicate makes the wait return true only when a stop was requested. A plain
            // timeout returns false and leads to a tick, and a spurious wake-up just goes back to
            // waiting.
            if (tickWake_.wait_for(wait, std::chrono::seconds(1), [&] { return stop.stop_requested(); })) return;
            // tickMutex_ is released before lock_ is taken, so this thread never holds both and
            // StopTicks can post its request while a tick is at work.
            wait.unlock();
            const std::lock_guard guard(lock_);
            task_->Tick();
            // Checked after Tick, which may itself have changed the state. A task that has failed
            // or finished keeps being ticked but gets no new speed budget or flush.
            if (task_->GetState() != engine::DownTaskState::kDownloading) continue;
            task_->UpdateSpeed();
            engine::DownStatusInfo status;
            task_->GetStatus(status);
            // The engine's speed allocation renews the budget every second.
            task_->SetSpeedLimit(speedLimit_);
            if (second % 3 == 0) task_->FlushWrites();
        }
    }
    /// Stops the task and its ticks; the next case starts afresh.
    void EndTask() {
        // The ticks must end before lock_ is taken below. A pass in progress needs lock_ to
        // complete, so joining its thread while holding the lock would deadlock.
        StopTicks();
        // Makes a second call harmless: TearDown calls this again after tests that have already
        // ended their last run.
        if (!task_) return;
        {
            const std::lock_guard guard(lock_);
            task_->Stop(107);
        }
        // Done after the guard's scope has closed, so if this is the last reference the task is
        // destroyed without lock_ held.
        task_.reset();
    }
    void StopTicks() {
        // False when no tick thread was started or it has already been joined. Joining such a
        // thread would throw.
        if (!ticks_.joinable()) return;
        {
            // With the mutex held, the request can't slip in between the waiter's check of the
            // predicate and its going to sleep. Without it the notification could be lost and the
            // join would wait out the rest of the second.
            const std::lock_guard wait(tickMutex_);
            ticks_.request_stop();
        }
        tickWake_.notify_all();
        ticks_.join();
    }
    std::filesystem::path DataPath() const { return dir_ / "cache.mp3"; }
    /// The state reports from the `from`th on.
    std::vector<engine::DownStateInfo> StatesSince(std::size_t from) const {
        // One local list supplies both iterators, so they belong to the same container even if
        // another report arrives meanwhile. With four reports and from = 2 the last two are
        // returned; a from beyond the end is clamped and gives an empty list.
        const auto states = callback_.States();
        return {states.begin() + static_cast<std::ptrdiff_t>(std::min(from, states.size())), states.end()};
    }
    StreamAutoReader Reader() {
        const std::lock_guard guard(lock_);
        return task_->GetReaderStream();
    }
    /// The first failed or finished report from the `from`th on.
    std::optional<engine::DownStateInfo> WaitForEnd(std::size_t from) {
        std::optional<engine::DownStateInfo> end;
        // Polls for up to 90 seconds. If no end is reported the result stays empty, so callers
        // assert on it before reading its fields.
        test::waitUntil(
            [&] {
                for (const auto& state : StatesSince(from)) {
                    using engine::DownTaskState;
                    if (state.state == DownTaskState::kFailed || state.state == DownTaskState::kFinished) end = state;
                }
                return end.has_value();
            },
            std::chrono::seconds(90));
        return end;
    }
    // Looks only at the newest report, so a state that is quickly replaced could be missed between
    // two polls. It suits end states, in tests with a single run: it takes no starting index, and
    // an end left by an earlier run would match at once.
    bool WaitForState(engine::DownTaskState state) {
        return test::waitUntil(
            [&] {
                const auto states = callback_.States();
                return !states.empty() && states.back().state == state;
            },
            std::chrono::seconds(90));
    }

    /// After a checksum mismatch nothing of the file is kept or offered, so
    /// the next start fetches all of it.
    void ExpectAllDropped() {
        // This overload of file_size throws if the file is missing, so the check also demands that
        // the data file still exists, emptied rather than deleted.
        EXPECT_EQ(std::filesystem::file_size(DataPath()), 0U);
        EXPECT_FALSE(std::filesystem::exists(engine::InfoFile(DataPath().string(), ".info").FirstPath()));
        auto reader = Reader();
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->GetAvailable(0), 0) << "readers keep the stream, without the damaged bytes";
    }

    // Declaration order matters because members are destroyed in reverse. The tick thread goes
    // first, while its mutex and condition variable still exist, then the task, then the callback,
    // registry, factory, pools and lock it was linked to, and the folder last.
    test::TempDir dir_;
    // 3,145,745 bytes. The extra 17 keep the size off any round block boundary, so the download
    // has to handle a short last piece.
    const std::string song_ = test::seededBytes(3 * 1024 * 1024 + 17, 69);
    std::unique_ptr<test::LighttpdServer> server_;
    test::FixedApp app_;
    communicate::Network network_{&app_};
    test::ScriptedFtpManager manager_;
    engine::EngineLock lock_;
    engine::TaskPool pool_{2};
    engine::TaskPool hashPool_{1};
    engine::ProtocolFactory factory_{network_, manager_, pool_};
    engine::StreamRegistry registry_;
    test::RecordingTaskCallback callback_;
    std::shared_ptr<engine::DownTask> task_;
    std::int32_t speedLimit_ = -1;
    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    std::jthread ticks_;
};

TEST_F(DownTaskHttpTest, FileArrivesWholeAndFinishes) {
    StartTask("song.mp3", -1);
    ASSERT_TRUE(WaitForState(engine::DownTaskState::kFinished)) << testing::PrintToString(callback_.Summary());
    // An exact match of the whole history: a repeated or additional report fails the test, not
    // just a wrong end.
    EXPECT_EQ(callback_.Summary(), (std::vector<std::string>{"downloading/0", "finished/0"}));
    const auto finished = callback_.States().back();
    EXPECT_EQ(finished.fileSize, static_cast<std::int64_t>(song_.size()));
    EXPECT_EQ(finished.downMode, 1);
    EXPECT_EQ(finished.statName, "http_statistics");
    EXPECT_EQ(taskHttpFileSha256(dir_ / "cache.mp3"), test::sha256Hex(song_));

    auto reader = [&] {
        const std::lock_guard guard(lock_);
        return task_->GetReaderStream();
    }();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetAvailable(0), static_cast<std::int64_t>(song_.size()));
}

// The speed limit keeps the transfer going long enough for the server to vanish while the body is
// still arriving.
TEST_F(DownTaskHttpTest, ServerGoneMidwayFailsWithConnectError) {
    StartTask("long.mp3", 256 * 1024);
    auto reader = [&] {
        const std::lock_guard guard(lock_);
        return task_->GetReaderStream();
    }();
    ASSERT_TRUE(reader);
    // Waiting for more than 64 KiB shows that the body is flowing, so the failure that follows
    // comes from a broken transfer and not from a first connection that never succeeded.
    ASSERT_TRUE(test::waitUntil([&] { return reader->GetAvailable(0) > 64 * 1024; }, std::chrono::seconds(30)));
    server_.reset();
    ASSERT_TRUE(WaitForState(engine::DownTaskState::kFailed)) << testing::PrintToString(callback_.Summary());
    const auto failed = callback_.States().back();
    EXPECT_EQ(failed.errorCode, 12u) << failed.detail;
    // The failure is reported first, then the stream closes in the same job.
    EXPECT_TRUE(test::waitUntil([&] { return reader->GetCloseReason() == 112; })) << reader->GetCloseReason();
    // Goes through every report, since a finished one before the failure would not show in the
    // last report checked above.
    for (const auto& state : callback_.States()) EXPECT_NE(state.state, engine::DownTaskState::kFinished);
}

// Each case downloads song.mp3 (or the file named) with a file hash and sees
// how the download ends.
TEST_F(DownTaskHttpTest, FileHashDecidesTheEnd) {
    const std::string hash = taskHttpMd5sum(dir_ / "root" / "song.mp3");
    std::string upper = hash;
    // The parameter is unsigned char because toupper is undefined for negative values other than
    // EOF. Digits pass through unchanged, so only the letters a to f differ between the two
    // hashes.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // Same size, other bytes: a resumed download takes its later ranges from it.
    const std::string other = test::seededBytes(song_.size(), 7);
    test::writeFileBytes(dir_ / "root" / "other.mp3",
                         {reinterpret_cast<const std::uint8_t*>(other.data()), other.size()});
    // Integer division gives 1,572,872, leaving 1,572,873 bytes for the resumed run to fetch.
    const std::int64_t half = static_cast<std::int64_t>(song_.size() / 2);
    // Builds what an interrupted run would leave: the first half of the real song and a side file
    // that records the full size and that one range. The resumed task then has to fetch only the
    // rest.
    const auto resumeHalf = [&] {
        test::writeFileBytes(DataPath(),
                             {reinterpret_cast<const std::uint8_t*>(song_.data()), static_cast<std::size_t>(half)});
        engine::InfoFile side(DataPath().string(), ".info");
        side.SetFileSize(static_cast<std::int64_t>(song_.size()));
        side.Write({{0, half}});
    };
    struct Case {
        const char* label;
        std::string file;
        std::string hash;
        bool resume;
        std::string reports;  // state name/code of the end
    };
    const std::vector<Case> cases = {
        {"lower-case hash", "song.mp3", hash, false, "finished/0"},
        {"upper-case hash", "song.mp3", upper, false, "finished/0"},
        {"later ranges from another file", "other.mp3", hash, true, "failed/17"},
    };
    const auto target = dir_ / "target.mp3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A data file or side file left by the previous case would turn a fresh download into a
        // resume.
        std::filesystem::remove(DataPath());
        engine::InfoFile(DataPath().string(), ".info").Remove();
        if (c.resume) resumeHalf();
        // Taken before the start because callback_ still holds the reports of earlier cases.
        // WaitForEnd then sees only this run.
        const std::size_t from = callback_.States().size();
        StartTask(c.file, -1, [&](engine::DownFileInfo& info, engine::DownTask& task) {
            info.fileHash = c.hash;
            info.fileSize = static_cast<std::int64_t>(song_.size());
            task.SetTargetPath(target.string());
        });
        const auto end = WaitForEnd(from);
        ASSERT_TRUE(end) << testing::PrintToString(callback_.Summary());
        // In the third case the first half comes from song.mp3 and the rest from other.mp3. The
        // size is right but the MD5 is not, so the state name and code join to "failed/17".
        EXPECT_EQ(engine::TaskStateName(end->state) + "/" + std::to_string(end->errorCode), c.reports);
        if (end->state == engine::DownTaskState::kFinished) {
            EXPECT_EQ(end->finalPath, target.string());
            EXPECT_EQ(taskHttpFileSha256(target), test::sha256Hex(song_));
        } else {
            EXPECT_FALSE(std::filesystem::exists(target)) << "a damaged file is never handed over";
            for (const auto& state : StatesSince(from)) EXPECT_NE(state.state, engine::DownTaskState::kFinished);
            // Must come before EndTask, because it asks the task for a reader and EndTask drops
            // the task.
            ExpectAllDropped();
        }
        EndTask();
        std::filesystem::remove(target);
    }
}

// A run stopped after its last byte was recorded, during its check, left the
// whole file and a side file that holds its size: the next run checks it and
// hands it over without a request, whether the key knows the size or not.
TEST_F(DownTaskHttpTest, AResumeWithEveryByteRecordedGoesStraightToItsCheck) {
    const std::string hash = taskHttpMd5sum(dir_ / "root" / "song.mp3");
    const auto size = static_cast<std::int64_t>(song_.size());
    const auto target = dir_ / "target.mp3";
    // With 0 the size can come only from the side file; with the real size the key and the side
    // file agree. Both must lead to the same end.
    for (const std::int64_t keySize : {std::int64_t{0}, size}) {
        SCOPED_TRACE("key size " + std::to_string(keySize));
        test::writeFileBytes(DataPath(), {reinterpret_cast<const std::uint8_t*>(song_.data()), song_.size()});
        engine::InfoFile side(DataPath().string(), ".info");
        side.SetFileSize(size);
        ASSERT_TRUE(side.Write({{0, size}}));
        const std::size_t from = callback_.States().size();
        StartTask("song.mp3", -1, [&](engine::DownFileInfo& info, engine::DownTask& task) {
            info.fileHash = hash;
            info.fileSize = keySize;
            task.SetTargetPath(target.string());
        });
        const auto end = WaitForEnd(from);
        ASSERT_TRUE(end) << testing::PrintToString(callback_.Summary());
        EXPECT_EQ(engine::TaskStateName(end->state) + "/" + std::to_string(end->errorCode), "finished/0");
        EXPECT_EQ(end->fileSize, size);
        EXPECT_EQ(taskHttpFileSha256(target), test::sha256Hex(song_));
        // The task was given a working address for song.mp3, so the name's absence from the log
        // shows that the bytes on disk were used. One server serves both rounds, so the log covers
        // them both.
        EXPECT_EQ(server_->accessLog().find("song.mp3"), std::string::npos) << server_->accessLog();
        EndTask();
        std::filesystem::remove(target);
    }
}

// A server that flips one block fails the checksum once; the retry from an
// honest one, by the same task or by a new one on the same files (the next
// run), fetches the whole file again and hands over an exact copy.
TEST_F(DownTaskHttpTest, AFlippedBlockIsFetchedAgainOnTheRetry) {
    std::string flipped = song_;
    // Inverts offsets 1,048,576 to 1,114,111. Inversion changes every byte it touches and the
    // length stays the same, so a size check can't notice the damage, only the hash.
    for (std::size_t i = 1024 * 1024; i < 1024 * 1024 + 65536; ++i) flipped[i] = static_cast<char>(~flipped[i]);
    test::writeFileBytes(dir_ / "root" / "flipped.mp3",
                         {reinterpret_cast<const std::uint8_t*>(flipped.data()), flipped.size()});
    const std::string hash = taskHttpMd5sum(dir_ / "root" / "song.mp3");
    const auto target = dir_ / "target.mp3";
    for (const bool sameTask : {true, false}) {
        SCOPED_TRACE(sameTask ? "the same task again" : "a new task");
        std::filesystem::remove(DataPath());
        std::filesystem::remove(target);
        const std::size_t from = callback_.States().size();
        engine::DownFileInfo described;
        StartTask("flipped.mp3", -1, [&](engine::DownFileInfo& info, engine::DownTask& task) {
            info.fileHash = hash;
            info.fileSize = static_cast<std::int64_t>(song_.size());
            task.SetTargetPath(target.string());
            // Copied after the edits above, so the retry by the same task keeps the key, path,
            // hash and size and replaces only the address.
            described = info;
        });
        const auto bad = WaitForEnd(from);
        ASSERT_TRUE(bad);
        ASSERT_EQ(bad->errorCode, static_cast<std::uint32_t>(engine::DOWN_CHECK_SUM_ERROR));
        ExpectAllDropped();

        // Counts the first failure as already seen. Waiting from the older index would return that
        // failure again instead of the retry's end.
        const std::size_t retried = callback_.States().size();
        described.urls = {server_->url("song.mp3")};
        if (sameTask) {
            // The tick thread of the first start is still running, so the task is restarted
            // directly under lock_ and not through StartTask, which would build a new task and
            // thread.
            const std::lock_guard guard(lock_);
            task_->UpdateFileInfo(described);
            ASSERT_TRUE(task_->Start());
        } else {
            // The old task must be gone before a new one works on the same data path. The files
            // stay as the failure left them.
            EndTask();
            StartTask("song.mp3", -1, [&](engine::DownFileInfo& info, engine::DownTask& task) {
                info.fileHash = hash;
                info.fileSize = static_cast<std::int64_t>(song_.size());
                task.SetTargetPath(target.string());
            });
        }
        const auto good = WaitForEnd(retried);
        ASSERT_TRUE(good) << testing::PrintToString(callback_.Summary());
        ASSERT_EQ(good->state, engine::DownTaskState::kFinished) << good->errorCode;
        EXPECT_EQ(taskHttpFileSha256(target), test::sha256Hex(song_));
        std::size_t mismatches = 0;
        // Each comparison adds 0 or 1. The count starts at from, so it covers the failed run and
        // the retry together.
        for (const auto& state : StatesSince(from)) mismatches += state.errorCode == engine::DOWN_CHECK_SUM_ERROR;
        EXPECT_EQ(mismatches, 1U) << "the mismatch is reported once";
        EndTask();
    }
}

// Each case downloads song.mp3 to the data path and hands it to a target on
// the same file system.
TEST_F(DownTaskHttpTest, TargetPathDecidesWhereTheFileEnds) {
    const auto target = dir_ / "final.mp3";
    struct Case {
        const char* label;
        std::string target;
        std::string existing;  // the target's bytes before the download
        std::string end;
        std::string finalPath;
    };
    // An empty existing means that no target file is made beforehand. The last case leaves
    // finalPath empty because a failed end is not compared with it.
    const std::vector<Case> cases = {
        {"target is the data path", DataPath().string(), "", "finished/0", DataPath().string()},
        {"free target", target.string(), "", "finished/0", target.string()},
        {"target exists", target.string(), "keep me", "failed/30", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(DataPath());
        engine::InfoFile(DataPath().string(), ".info").Remove();
        std::filesystem::remove(target);
        if (!c.existing.empty()) {
            test::writeFileBytes(target, {reinterpret_cast<const std::uint8_t*>(c.existing.data()), c.existing.size()});
        }
        const std::size_t from = callback_.States().size();
        StartTask("song.mp3", -1, [&](engine::DownFileInfo&, engine::DownTask& task) { task.SetTargetPath(c.target); });
        const auto end = WaitForEnd(from);
        ASSERT_TRUE(end) << testing::PrintToString(callback_.Summary());
        EXPECT_EQ(engine::TaskStateName(end->state) + "/" + std::to_string(end->errorCode), c.end);
        if (end->state == engine::DownTaskState::kFinished) {
            EXPECT_EQ(end->finalPath, c.finalPath);
            EXPECT_EQ(taskHttpFileSha256(c.finalPath), test::sha256Hex(song_));
            // The data file may remain only when it is itself the target. For a separate target it
            // must be gone, so the file was moved and not duplicated.
            EXPECT_EQ(std::filesystem::exists(DataPath()), c.finalPath == DataPath().string());
        } else {
            // errno 17 is EEXIST on Linux: the existing target is refused, and the checks below
            // confirm that neither it nor the finished download is lost.
            EXPECT_EQ(end->detail, "errno=17;path=" + target.string());
            const auto kept = test::readFileBytes(target);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), c.existing);
            EXPECT_EQ(taskHttpFileSha256(DataPath()), test::sha256Hex(song_)) << "the download stays";
        }
        for (const auto& name : test::folderNames(dir_.path())) EXPECT_FALSE(name.starts_with(".zqtempd.")) << name;
        EndTask();
    }
}

TEST_F(DownTaskHttpTest, CopyToAnotherFileSystemMovesTheReaders) {
    const test::OtherFileSystemDir other(dir_.path());
    // Without a second file system a plain rename would do and the copy would go untested.
    // Skipping here returns before a task exists, which EndTask accepts.
    if (other.path().empty()) GTEST_SKIP() << "no second file system: /dev/shm shares the temporary folder's";
    const auto target = other / "song.mp3";
    StartTask("song.mp3", -1,
              [&](engine::DownFileInfo&, engine::DownTask& task) { task.SetTargetPath(target.string()); });
    // Taken right after the start, before the wait for the end, so that this reader has to follow
    // the stream when the file moves to the target.
    auto held = Reader();
    ASSERT_TRUE(held);
    ASSERT_TRUE(WaitForState(engine::DownTaskState::kFinished)) << testing::PrintToString(callback_.Summary());
    EXPECT_EQ(callback_.Summary(), (std::vector<std::string>{"downloading/0", "finished/0"}));
    EXPECT_EQ(callback_.States().back().finalPath, target.string());
    EXPECT_EQ(taskHttpFileSha256(target), test::sha256Hex(song_));
    EXPECT_EQ(test::folderNames(other.path()), std::vector<std::string>{"song.mp3"}) << "no temporary file is left";
    EXPECT_FALSE(std::filesystem::exists(DataPath()));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "info_cache.mp3.info")) << "only the data file is deleted";

    const auto readAll = [&](engine::NetStreamObject& stream) {
        std::string bytes(song_.size(), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::int32_t got = stream.Read(bytes.data() + done, 65536, static_cast<std::int64_t>(done));
            // A failed or empty read ends the loop, and the string is then cut to what arrived. An
            // incomplete read therefore shows up as a different hash instead of an endless loop.
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
        return bytes;
    };
    EXPECT_EQ(test::sha256Hex(readAll(*held.get())), test::sha256Hex(song_));
    auto fresh = Reader();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetTypeName(), "NetFileStream");
    EXPECT_EQ(test::sha256Hex(readAll(*fresh.get())), test::sha256Hex(song_));

    // Both readers read the target file itself: a byte changed there shows.
    const char marker = static_cast<char>(~song_[0]);
    {
        // Opening for both reading and writing keeps the existing content, where writing alone
        // would truncate the file. The write replaces the byte at offset 0, and the end of the
        // scope flushes and closes the file before the readers look.
        std::fstream edit(target, std::ios::in | std::ios::out | std::ios::binary);
        edit.write(&marker, 1);
    }
    // A reader still holding the deleted data file open could pass the hash checks above, since
    // its bytes are the same. It would return the old first byte here, while one on the target
    // returns the marker.
    for (auto* stream : {held.get(), fresh.get()}) {
        char first = 0;
        ASSERT_EQ(stream->Read(&first, 1, 0), 1);
        EXPECT_EQ(first, marker) << stream->GetTypeName();
    }
}

}  // namespace
