// The download engine over a real network object and lighttpd on 127.0.0.1
// (with an access log of each request's Range), the scripted peer-to-peer
// manager for hash-only files, and real files in a temporary folder.
#include "engine/download/engine/DownEngine.h"

#include "DownloadedBytes.h"
#include "EngineDoubles.h"
#include "support/Lighttpd.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using EngineReader = engine::StreamAutoPtr<engine::NetStreamObject>;

// Hashes with the external sha256sum tool, so the expected digest from test::sha256Hex is checked
// by a second implementation. The tool prints 64 hex digits and then the file name, so the cut
// keeps the digest alone. If the tool fails, a short or empty string comes back and the caller's
// comparison fails.
std::string sha256File(const fs::path& file) {
    return test::runProcess({"sha256sum", file.string()}).output.substr(0, 64);
}

/// Reads a stream from 0 to `size` as its bytes arrive.
std::string ReadWhileFilling(engine::NetStreamObject& stream, std::int64_t size) {
    // The string is the result and the read position in one: its length is the next offset to ask
    // for, so the bytes stay in order without a separate counter.
    std::string bytes;
    std::vector<char> buffer(256 * 1024);
    // The outcome of the wait is not looked at. After 120 seconds the bytes gathered so far are
    // returned, and the caller's hash comparison then fails on the short string.
    test::waitUntil(
        [&] {
            const auto offset = static_cast<std::int64_t>(bytes.size());
            if (offset >= size) return true;
            // Takes the smallest of buffer space, bytes present at the offset and bytes still
            // missing. With 1 MB present and 100000 bytes to go it asks for 100000. The buffer's
            // 262144 bytes bound the result, so the narrowing to 32 bits cannot cut it.
            const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(
                {static_cast<std::int64_t>(buffer.size()), stream.GetAvailable(offset), size - offset}));
            if (want > 0) {
                const std::int32_t got = stream.Read(buffer.data(), want, offset);
                // Only what Read reports is appended. A zero or negative result leaves the offset
                // where it was, and the next poll asks for the same place again.
                if (got > 0) bytes.append(buffer.data(), static_cast<std::size_t>(got));
            }
            return static_cast<std::int64_t>(bytes.size()) >= size;
        },
        std::chrono::seconds(120));
    return bytes;
}

// Each test gets its own folder, web server and engine. The members are destroyed in reverse
// order, so the engine in rig_ goes first, then the server, and the folder that both use goes
// last.
class DownEngineTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "root");
        test::writeFileBytes(dir_ / "root" / "big.mp3",
                             {reinterpret_cast<const std::uint8_t*>(big_.data()), big_.size()});
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that is not there.
        ASSERT_TRUE(server_->started()) << "lighttpd did not start";
    }

    /// Serves at `kbytesPerSecond` per connection from now on.
    void Throttle(int kbytesPerSecond) {
        // The old server is ended before the new one is built. With the assignment alone, the new
        // server would be constructed on the same folder while the old one still ran.
        server_.reset();
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path(), kbytesPerSecond);
        // The assertion returns from this helper only, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE. They also call it before Info, which takes its URL from the
        // server of that moment.
        ASSERT_TRUE(server_->started());
    }
    engine::DownFileInfo Info(const std::string& name, const fs::path& dataPath) const {
        engine::DownFileInfo info;
        // The key follows from the name alone: "big.mp3" gives "key-big.mp3" whatever the data
        // path is. A test that downloads the same name twice as separate tasks must set a key of
        // its own.
        info.key = "key-" + name;
        info.dataPath = dataPath.string();
        info.urls = {server_->url(name)};
        info.extension = "mp3";
        info.kind = 1;
        return info;
    }
    // A cap of 0 does not stall a task: the tests that pass it expect their downloads to finish.
    static engine::DownOption Capped(std::int32_t bytesPerSecond) {
        engine::DownOption option;
        option.priority = 1;
        option.speedCap = bytesPerSecond;
        return option;
    }

    test::TempDir dir_;
    // Seeded, so each run serves the same 20971520 bytes, and any part read back can be compared
    // with the matching substring.
    const std::string big_ = test::seededBytes(20 * 1024 * 1024, 71);
    std::unique_ptr<test::LighttpdServer> server_;
    test::EngineRig rig_;
};

// Follows one download from three sides at once: a reader that consumes the stream while it fills,
// the file on disk, and the reports to the callback.
TEST_F(DownEngineTest, TwentyMegabytesArriveWholeWithStatusEverySecond) {
    // One connection needs about five seconds for 20480 KiB at this pace. That leaves time to see
    // the side file and to collect several running statuses before the end.
    ASSERT_NO_FATAL_FAILURE(Throttle(4096));
    const fs::path data = dir_ / "big.cache";
    const auto info = Info("big.mp3", data);
    ASSERT_TRUE(rig_.downEngine.StartDownload(info, Capped(0)));
    rig_.downEngine.UpdateFileInfo(info, true);
    EngineReader reader = rig_.downEngine.MakeStream(info.key);
    ASSERT_TRUE(reader);
    // The reader exists before the server has answered, so its size is awaited first.
    ASSERT_TRUE(test::waitUntil([&] { return reader->GetFileSize() > 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(test::waitUntil([&] { return test::RecordedLength(data) > 0; }, std::chrono::seconds(30)))
        << "a side file while it runs";

    const std::string read = ReadWhileFilling(*reader.get(), static_cast<std::int64_t>(big_.size()));
    const auto end = rig_.callback.WaitForEnd(info.key);
    ASSERT_TRUE(end);
    ASSERT_EQ(end->state, engine::DownTaskState::kFinished) << end->errorCode << " " << end->detail;
    EXPECT_EQ(sha256File(data), test::sha256Hex(big_));
    EXPECT_EQ(test::sha256Hex(read), test::sha256Hex(big_)) << "the reader gets the same bytes";

    const auto statuses = rig_.callback.Statuses(info.key);
    // The minimum of three also guards the index size() - 2 below, which would wrap around on a
    // shorter list.
    ASSERT_GE(statuses.size(), 3u) << "a capped 20 MB download runs for seconds";
    // The last status must already show the whole file, so a listener that looks at statuses alone
    // does not stop short of the full length.
    EXPECT_EQ(statuses.back().status.continuousSize, static_cast<std::int64_t>(big_.size()))
        << "the finished task's status comes with its end";
    // About once a second: the running reports are neither bunched nor sparse.
    const auto span = statuses[statuses.size() - 2].at - statuses.front().at;
    const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(span).count() / 1000.0;
    // The last status comes with the end and not from the timer, so it is left out. With seven
    // statuses the span runs from index 0 to index 5, which is five gaps; a span of 5.0 seconds
    // allows up to seven.
    EXPECT_LE(static_cast<double>(statuses.size() - 2), seconds + 2.0);
    for (const auto& state : rig_.callback.States(info.key)) EXPECT_NE(state.state, engine::DownTaskState::kFailed);
}

// Runs the same key twice and uses the server's log to tell what the second run asked for. A
// resume from byte 0 would also produce the right file, so the hash alone could not show it.
TEST_F(DownEngineTest, StoppedHalfWayResumesFromTheRecordedLength) {
    ASSERT_NO_FATAL_FAILURE(Throttle(2048));
    const fs::path data = dir_ / "big.cache";
    const auto info = Info("big.mp3", data);
    ASSERT_TRUE(rig_.downEngine.StartDownload(info, Capped(0)));
    // At 2048 KiB a second the 3 MiB mark comes after about a second and a half of some ten, so
    // the stop falls in the middle of the file.
    ASSERT_TRUE(
        test::waitUntil([&] { return test::RecordedLength(data) > 3 * 1024 * 1024; }, std::chrono::seconds(60)));
    rig_.downEngine.StopDownload(info.key, 0);
    // The stop is reported through the callback, so the recorded length is read only once kStopped
    // has come and the first run no longer moves it.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto states = rig_.callback.States(info.key);
        return !states.empty() && states.back().state == engine::DownTaskState::kStopped;
    }));
    const std::int64_t recorded = test::RecordedLength(data);
    // lighttpd logs a request when its connection ends.
    ASSERT_TRUE(test::waitUntil([&] { return !test::RangeStarts(server_->accessLog(), "big.mp3").empty(); }));
    // Serves as an index later: if the first run left one entry, starts[1] is the first request of
    // the second run.
    const std::size_t requestsBefore = test::RangeStarts(server_->accessLog(), "big.mp3").size();
    // The first run's kStopped is already in the list. The count tells WaitForEnd how many states
    // belong to that run, so it waits for the second one's end.
    const std::size_t statesBefore = rig_.callback.States(info.key).size();

    ASSERT_TRUE(rig_.downEngine.StartDownload(info, Capped(0)));
    const auto end = rig_.callback.WaitForEnd(info.key, statesBefore);
    ASSERT_TRUE(end);
    ASSERT_EQ(end->state, engine::DownTaskState::kFinished) << end->errorCode << " " << end->detail;
    EXPECT_EQ(sha256File(data), test::sha256Hex(big_));
    // Without this wait the log might not yet hold the new entry, and starts[requestsBefore] would
    // read past the end of the vector.
    ASSERT_TRUE(
        test::waitUntil([&] { return test::RangeStarts(server_->accessLog(), "big.mp3").size() > requestsBefore; }));
    // The stream may hold a little more than its side file: the resume
    // starts at what is present, never before what was recorded.
    const auto starts = test::RangeStarts(server_->accessLog(), "big.mp3");
    EXPECT_GE(starts[requestsBefore], recorded) << server_->accessLog();
    // The upper bound shows that the second run really fetched something: the first run had not
    // already completed the file.
    EXPECT_LT(starts[requestsBefore], static_cast<std::int64_t>(big_.size())) << server_->accessLog();
    for (std::size_t i = requestsBefore; i < starts.size(); ++i) EXPECT_GE(starts[i], recorded);
}

TEST_F(DownEngineTest, DeleteEndsTheTaskWhileAReaderStillReads) {
    // The server's pace, not the engine's cap, keeps the task running until
    // the delete: the cap reaches an HTTP download only at the first speed
    // allocation, by which time loopback may have delivered the whole file,
    // and deleting a finished task rightly leaves its complete stream open.
    ASSERT_NO_FATAL_FAILURE(Throttle(512));
    const fs::path data = dir_ / "big.cache";
    const auto info = Info("big.mp3", data);
    ASSERT_TRUE(rig_.downEngine.StartDownload(info, Capped(0)));
    EngineReader reader = rig_.downEngine.MakeStream(info.key);
    ASSERT_TRUE(reader);
    // 256 KiB take about half a second at this pace, with most of the file still to come. The
    // later read of the first 4096 bytes depends on them being there.
    ASSERT_TRUE(
        test::waitUntil([&] { return reader->GetAvailable(0) >= 256 * 1024; }, test::scaled(std::chrono::seconds(30))));

    rig_.downEngine.DeleteDownload(info.key);
    // The reader is told about the delete through its stream's close reason, so it can tell this
    // end from a complete file.
    EXPECT_TRUE(
        test::waitUntil([&] { return reader->GetCloseReason() == 110; }, test::scaled(std::chrono::seconds(10))))
        << reader->GetCloseReason();
    EXPECT_LT(reader->GetAvailable(0), static_cast<std::int64_t>(big_.size())) << "deleted while it ran";
    // The engine has forgotten the key at this point, although the reader still holds the stream:
    // it can be neither found nor updated.
    EXPECT_FALSE(rig_.downEngine.FindStream(info.key).second);
    EXPECT_FALSE(rig_.downEngine.UpdateDownload(info.key, {}));
    std::string head(4096, '\0');
    // The reader's own reference keeps the stream alive past its task, so code that already plays
    // the file can use up what has arrived.
    EXPECT_EQ(reader->Read(head.data(), 4096, 0), 4096) << "bytes written before the delete stay readable";
    EXPECT_EQ(head, big_.substr(0, 4096));
    // Relies on the order of the enumerators: a deleted task must not report kStopped or a state
    // that ranks after it.
    for (const auto& state : rig_.callback.States(info.key)) EXPECT_LT(state.state, engine::DownTaskState::kStopped);
}

/// A 1 MB tmpfs mounted for the test's life, where the machine lets the test
/// mount one (root in CI); empty elsewhere.
class SmallTmpfs {
public:
    // The path is set only when mount exits with 0. An empty path therefore means that nothing was
    // mounted, and both the destructor and the test go by that.
    explicit SmallTmpfs(const fs::path& where) {
        fs::create_directories(where);
        if (test::runProcess({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", where.string()}).exitCode == 0)
            path_ = where;
    }
    ~SmallTmpfs() {
        if (!path_.empty()) test::runProcess({"umount", path_.string()});
    }
    // A copy would unmount the same folder a second time.
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Covers two kinds of full disk. /dev/full refuses the first write, while the 1 MB tmpfs takes a
// part of the 20 MB file before it refuses, so there the side file may have something to claim.
TEST_F(DownEngineTest, FullDiskFailsWithoutTargetOrOverclaimingSideFile) {
    std::vector<fs::path> dataPaths = {dir_ / "full.cache"};
    // The link gives /dev/full an ordinary path inside the temporary folder, so the engine is
    // handed a data path like any other.
    fs::create_symlink("/dev/full", dataPaths.front());
    const SmallTmpfs tmpfs(dir_ / "small");
    if (!tmpfs.path().empty()) dataPaths.push_back(tmpfs.path() / "small.cache");

    for (const fs::path& data : dataPaths) {
        SCOPED_TRACE(data.string());
        auto info = Info("big.mp3", data);
        // Info would give both rounds the key "key-big.mp3". The file name keeps them apart and
        // also names the target: "full.cache" leads to "full.cache.mp3".
        info.key = data.filename().string();
        engine::DownOption option = Capped(0);
        option.targetPath = (dir_ / (info.key + ".mp3")).string();
        ASSERT_TRUE(rig_.downEngine.StartDownload(info, option));
        const auto end = rig_.callback.WaitForEnd(info.key);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->state, engine::DownTaskState::kFailed);
        EXPECT_EQ(end->errorCode, 15u);
        // On Linux 28 is ENOSPC. regex_match needs the whole text to fit, so nothing may follow
        // the path: "L42;errno=28;path=" and then the data path would pass.
        EXPECT_TRUE(std::regex_match(end->detail, std::regex("L\\d+;errno=28;path=" + data.string()))) << end->detail;
        // The target path must stay free after a failure, since a file there would look like a
        // finished download.
        EXPECT_FALSE(fs::exists(option.targetPath));
        for (const auto& state : rig_.callback.States(info.key))
            EXPECT_NE(state.state, engine::DownTaskState::kFinished);
        // Every byte the side file claims is on disk and equals the source.
        // (Reading /dev/full gives zeros without end: read only the claim.)
        const auto recorded = static_cast<std::size_t>(test::RecordedLength(data));
        std::string written(recorded, '\0');
        std::ifstream in(data, std::ios::binary);
        in.read(written.data(), static_cast<std::streamsize>(recorded));
        // The buffer is as long as the claim, so a file shorter than its side file says shows up
        // here as a smaller count. With a claim of 0 both checks compare nothing with nothing.
        EXPECT_EQ(static_cast<std::size_t>(in.gcount()), recorded);
        EXPECT_EQ(written, big_.substr(0, recorded));
        // The engine belongs to the fixture and outlives this body, while the tmpfs is unmounted
        // at its end. The task is therefore deleted before that.
        rig_.downEngine.DeleteDownload(info.key);
    }
}

TEST_F(DownEngineTest, HashOnlyFileComesFromPeers) {
    // 307207 bytes are no multiple of the 16384 passed to Serve below: 18 times 16384 is 294912,
    // which leaves an odd tail of 12295.
    const std::string content = test::seededBytes(300 * 1024 + 7, 12);
    engine::DownFileInfo info;
    info.key = "peer";
    info.dataPath = (dir_ / "peer.cache").string();
    info.p2pHash = "00112233445566778899aabbccddeeff";
    info.extension = "mp3";
    info.kind = 1;
    ASSERT_TRUE(rig_.downEngine.StartDownload(info, {}));
    // The scripted manager has an id only once the engine has asked it for the file, and the calls
    // below need that id. The size is told before the content is served.
    ASSERT_TRUE(test::waitUntil([&] { return rig_.manager.LastId() > 0; }));
    rig_.manager.FileInfo(rig_.manager.LastId(), static_cast<std::int64_t>(content.size()), 0);
    rig_.manager.Serve(rig_.manager.LastId(), content, 0, 16 * 1024);
    const auto end = rig_.callback.WaitForEnd(info.key);
    ASSERT_TRUE(end);
    ASSERT_EQ(end->state, engine::DownTaskState::kFinished) << end->errorCode << " " << end->detail;
    EXPECT_EQ(end->downMode, 2);
    EXPECT_EQ(sha256File(info.dataPath), test::sha256Hex(content));
}

// A second start of a running key must succeed without a new run. The list of states shows the
// difference, since another run would add its own kDownloading.
TEST_F(DownEngineTest, SecondStartOfARunningKeyKeepsItsTask) {
    // Paced by the server: the caps below hold only from the first speed
    // allocation on, and a download finished by then would end the run.
    ASSERT_NO_FATAL_FAILURE(Throttle(512));
    const auto info = Info("big.mp3", dir_ / "big.cache");
    ASSERT_TRUE(rig_.downEngine.StartDownload(info, Capped(512 * 1024)));
    // The first run has to be under way before the second start. It also means that the list has
    // an element when back() is called further down.
    ASSERT_TRUE(test::waitUntil([&] { return !rig_.callback.States(info.key).empty(); },
                                test::scaled(std::chrono::seconds(30))));
    EngineReader first = rig_.downEngine.MakeStream(info.key);
    ASSERT_TRUE(rig_.downEngine.StartDownload(info, Capped(1024 * 1024)));
    EngineReader second = rig_.downEngine.MakeStream(info.key);
    ASSERT_TRUE(first && second);
    rig_.downEngine.StopDownload(info.key, 0);
    ASSERT_TRUE(
        test::waitUntil([&] { return rig_.callback.States(info.key).back().state == engine::DownTaskState::kStopped; },
                        test::scaled(std::chrono::seconds(10))));
    std::vector<engine::DownTaskState> states;
    for (const auto& state : rig_.callback.States(info.key)) states.push_back(state.state);
    // The whole list is compared, not just its last entry, so an extra state between the two fails
    // the test as well.
    EXPECT_EQ(states, (std::vector{engine::DownTaskState::kDownloading, engine::DownTaskState::kStopped}))
        << "one run: no second start, no failure";
}

// Calls with a result answer false or an empty stream for a key the engine does not hold. The
// three without one are judged by what they leave behind: no report and no data file.
TEST_F(DownEngineTest, OperationsOnUnknownKeysReportAbsence) {
    EXPECT_FALSE(rig_.downEngine.UpdateDownload("none", {}));
    EXPECT_FALSE(rig_.downEngine.MakeStream("none"));
    const auto [stream, found] = rig_.downEngine.FindStream("none");
    EXPECT_FALSE(stream);
    EXPECT_FALSE(found);
    rig_.downEngine.StopDownload("none", 0);
    rig_.downEngine.DeleteDownload("none");
    rig_.downEngine.UpdateFileInfo(Info("big.mp3", dir_ / "none.cache"), true);
    EXPECT_TRUE(rig_.callback.Reports().empty());
    EXPECT_FALSE(fs::exists(dir_ / "none.cache"));
}

TEST_F(DownEngineTest, AddedTaskWaitsForItsStartAndHandsOutItsStream) {
    const auto info = Info("big.mp3", dir_ / "big.cache");
    rig_.downEngine.AddDownload(info);
    const auto [stream, found] = rig_.downEngine.FindStream(info.key);
    EXPECT_TRUE(found);
    ASSERT_TRUE(stream);
    // Adding the same key again must not close or replace the stream that was already handed out.
    rig_.downEngine.AddDownload(info);
    EXPECT_TRUE(stream->IsWritable());
    EXPECT_TRUE(test::RangeStarts(server_->accessLog(), "big.mp3").empty()) << "nothing starts";
    EXPECT_TRUE(rig_.callback.Reports().empty());
}

TEST_F(DownEngineTest, LocalStreamReadsAFinishedFile) {
    const EngineReader local = rig_.downEngine.MakeLocalStream((dir_ / "root" / "big.mp3").string());
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->IsWritable());
    EXPECT_EQ(local->GetState(), 1) << local->GetLastError();
    std::string head(1000, '\0');
    // Reading from 5000 rather than 0 shows that the offset is honoured: a read that ignored it
    // would return the head of the file.
    EXPECT_EQ(local->Read(head.data(), 1000, 5000), 1000);
    EXPECT_EQ(head, big_.substr(5000, 1000));

    const EngineReader missing = rig_.downEngine.MakeLocalStream((dir_ / "missing.mp3").string());
    ASSERT_TRUE(missing) << "a wrapper even for a missing file";
    // The pointer says nothing about success here. A caller has to look at the state, which is 1
    // for the opened file and -1 for the missing one.
    EXPECT_EQ(missing->GetState(), -1);
}

}  // namespace

namespace {

// The tick loop lives as long as some task runs. The test takes it through a whole round: off at
// first, on with a start, off after the stop, and on again with the next start.
TEST(DownEngineIdleTest, LoopRunsOnlyWhileATaskRunsAndTheNextStartPostsIt) {
    // Declared before the rig, so the engine is built and destroyed while the clock is under the
    // test's control.
    test::ManualClockScope clock;
    test::TempDir dir;
    test::EngineRig rig;
    EXPECT_FALSE(rig.downEngine.TickLoopRunning()) << "no task, nothing to tick";

    engine::DownFileInfo info;
    info.key = "peer";
    info.dataPath = (dir / "peer.cache").string();
    info.p2pHash = "00112233445566778899aabbccddeeff";
    info.kind = 1;
    ASSERT_TRUE(rig.downEngine.StartDownload(info, {}));
    // Asked right after StartDownload without a wait: the loop has to be posted by the time the
    // call returns.
    EXPECT_TRUE(rig.downEngine.TickLoopRunning()) << "the start posts the loop";
    ASSERT_TRUE(test::waitUntil([&] { return rig.manager.LastId() > 0; }));
    // Only the size is given and no content is served, so the task stays in kDownloading until the
    // test stops it.
    rig.manager.FileInfo(rig.manager.LastId(), 100000, 0);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto states = rig.callback.States(info.key);
        return !states.empty() && states.back().state == engine::DownTaskState::kDownloading;
    }));

    // A downloading task keeps the loop, however long it runs: it reports on.
    const auto statusesAfter = [&](std::size_t count) {
        return test::waitUntil([&] { return rig.callback.Statuses(info.key).size() > count; });
    };
    clock.advance(601);
    ASSERT_TRUE(statusesAfter(0));
    const std::size_t seen = rig.callback.Statuses(info.key).size();
    clock.advance(1);
    EXPECT_TRUE(statusesAfter(seen)) << "the loop cycles on";
    EXPECT_TRUE(rig.downEngine.TickLoopRunning());

    rig.downEngine.StopDownload(info.key, 0);
    ASSERT_TRUE(
        test::waitUntil([&] { return rig.callback.States(info.key).back().state == engine::DownTaskState::kStopped; }));
    EXPECT_TRUE(test::waitUntil([&] { return !rig.downEngine.TickLoopRunning(); }))
        << "the loop ends with the last running task, with no clock advanced";

    // The id and the number of states mark where the first run ended. Without them the waits below
    // could be met by what that run left behind.
    const auto firstId = rig.manager.LastId();
    const std::size_t states = rig.callback.States(info.key).size();
    ASSERT_TRUE(rig.downEngine.StartDownload(info, {}));
    EXPECT_TRUE(rig.downEngine.TickLoopRunning());
    ASSERT_TRUE(test::waitUntil([&] { return rig.manager.LastId() > firstId; }));
    rig.manager.FileInfo(rig.manager.LastId(), 100000, 0);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto now = rig.callback.States(info.key);
        return now.size() > states && now.back().state == engine::DownTaskState::kDownloading;
    }));
    const std::size_t before = rig.callback.Statuses(info.key).size();
    clock.advance(1);
    EXPECT_TRUE(statusesAfter(before)) << "the started task is ticked and reported again";
}

}  // namespace
