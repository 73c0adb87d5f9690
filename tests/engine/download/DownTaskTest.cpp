// One download task driven by scripted protocols into a real file stream in
// a temporary folder: states, protocol choice and switches, failure codes,
// the write path and the readers.
#include "engine/download/stream/IStreamData.h"
#include "engine/download/stream/InfoFile.h"
#include "engine/download/task/FailureCode.h"
#include "foundation/DownloadStatusName.h"

#include "OtherFileSystemDir.h"
#include "TaskDoubles.h"
#include "support/Files.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

using engine::DownProtocolEventInfo;
using engine::DownTask;

// Far below the 10240-byte write batch, so bytes fed to a file of this size stay buffered unless
// the task has focus, stops, finishes or is destroyed.
constexpr std::int64_t kTaskFileSize = 100;

bool taskCallsContain(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

/// The MD5 of `bytes` as md5sum prints it, through a file in `folder`.
std::string taskMd5sum(const std::filesystem::path& folder, const std::string& bytes) {
    // The file name is fixed, so a second call in the same folder overwrites the first file.
    const auto file = folder / "hashed.bin";
    test::writeFileBytes(file, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    // md5sum prints 32 hex digits before the file name. If the tool gives no output, substr from 0
    // yields an empty string instead of throwing.
    return test::runProcess({"md5sum", file.string()}).output.substr(0, 32);
}

// Gives each test a folder of its own and one rig, which holds the scripted protocol source and
// the recording callback. A test makes a task from Info, drives it with Send and Feed, and then
// compares the reports and the protocol's call list.
class DownTaskTest : public testing::Test {
protected:
    // Leaves fileSize unset, so a test that depends on a known size must set it before making the
    // task. The URL is not contacted, because the protocols are scripted.
    engine::DownFileInfo Info() const {
        engine::DownFileInfo info;
        info.key = "key-1";
        info.dataPath = (dir_ / "song.mp3").string();
        info.urls = {"http://127.0.0.1:1/song.mp3"};
        info.extension = "mp3";
        info.protocolText = "text";
        return info;
    }
    // Drops the result of Start, so a test can use this for a start that fails and read the
    // failure from the callback.
    std::shared_ptr<DownTask> MakeStarted(const engine::DownFileInfo& info) {
        auto task = rig_.Make(info);
        rig_.With(*task, [](DownTask& t) { return t.Start(); });
        return task;
    }
    /// Posts `event` through the current protocol and lets the task handle it.
    void Send(const DownProtocolEventInfo& event) {
        // Last() is looked up on each call, so after a switch the event comes from the new
        // protocol. A protocol must have been made before this is used.
        rig_.source.Last()->Post(event);
        rig_.Drain();
    }
    // Hands over bytes at an absolute file offset. Calls need not be contiguous, which the gap
    // test relies on.
    void Feed(std::int64_t offset, const std::string& bytes) {
        rig_.source.Last()->Feed(offset, bytes);
        rig_.Drain();
    }

    // Declared before rig_, so it is destroyed after it and the folder outlives whatever the rig
    // still holds.
    test::TempDir dir_;
    test::TaskRig rig_;
};

TEST(DownTaskFailureCodeTest, HttpAndPeerKindsMapToEngineCodes) {
    // Status-like kinds are probed at both edges of their ranges: 100 to 199 and 300 to 599 give
    // 14, while 200 to 299 and the neighbours 99 and 600 give 2, as do the negative kind and 0.
    const std::vector<std::pair<int, int>> http = {
        {0, 2},  {1, 2},  {2, 11},   {3, 12},   {7, 12},  {8, 13},  {10, 13},  {11, 9},   {12, 3},  {13, 12},
        {14, 2}, {99, 2}, {100, 14}, {199, 14}, {200, 2}, {299, 2}, {300, 14}, {599, 14}, {600, 2}, {-1, 2}};
    for (const auto& [kind, code] : http) EXPECT_EQ(engine::HttpFailureCode(kind), code) << "http kind " << kind;
    const std::vector<std::pair<int, int>> p2p = {{1, 26},  {2, 27},  {3, 28}, {11, 20}, {12, 21},
                                                  {15, 29}, {16, 42}, {14, 3}, {0, 3}};
    for (const auto& [kind, code] : p2p) EXPECT_EQ(engine::P2pFailureCode(kind), code) << "p2p kind " << kind;
    // These codes have no entry in the name table, so whoever prints a failure must cope with a
    // missing name.
    for (const int unnamed : {26, 27, 28, 29, 41, 42}) EXPECT_FALSE(download_status_name(unnamed)) << unnamed;
    // A neighbouring code that does have a name shows that the checks above do not pass merely
    // because the lookup finds nothing.
    EXPECT_EQ(download_status_name(25), "DOWN_CREATE_PROTOCOL_ERROR");
}

// One table over the protocol events: the set-up of the task, the events the
// current protocol posts in turn, and what the task reports and asks for.
TEST_F(DownTaskTest, EventSequencesEndInTheirReports) {
    // One row: setUp adjusts the description, the task and the source before the start, and the
    // events are then posted one by one. An empty detail means that it is not compared. An
    // operation ending in "-" in asked was requested but made no protocol.
    struct Case {
        const char* label;
        std::function<void(engine::DownFileInfo&, DownTask&, test::ScriptedProtocolSource&)> setUp;
        std::vector<DownProtocolEventInfo> events;
        std::vector<std::string> reports;  // "state name/code"
        std::vector<std::string> asked;    // factory operations
        std::string detail;                // of the last report
    };
    // The rows that switch to peer to peer after an HTTP failure use this set-up, with both the
    // hash and the speed-up flag. It leaves the size unset, which does not prevent the switch.
    const auto speedUp = [](engine::DownFileInfo& info, DownTask& task, test::ScriptedProtocolSource&) {
        info.p2pHash = "00112233445566778899aabbccddeeff";
        task.SetSpeedUp(true);
    };
    // Sets the size in the description only. The report "downloading" still needs the protocol's
    // own size event, as the rows without that event show.
    const auto sized = [](engine::DownFileInfo& info, DownTask&, test::ScriptedProtocolSource&) {
        info.fileSize = kTaskFileSize;
    };
    // Changes the code of the same failure: HttpEvent(3, 12) gives 3 online but 9 offline, and it
    // also suppresses the switch to peer to peer.
    const auto offline = [](engine::DownFileInfo&, DownTask&, test::ScriptedProtocolSource& source) {
        source.online = false;
    };
    // Makes the first request, still recorded as "general", return a peer-to-peer protocol. The
    // known size matters: without it a peer failure falls back to HTTP instead of being reported.
    const auto peerFirst = [](engine::DownFileInfo& info, DownTask&, test::ScriptedProtocolSource& source) {
        source.generalMakesP2p = true;
        info.fileSize = kTaskFileSize;
    };
    // Posted twice in the first row, where the second arrival must not add another report.
    const DownProtocolEventInfo size{DownProtocolEventInfo::kFileSize, kTaskFileSize, 0, {}, {}};
    // To read a row, take "http connect error": the size event reports downloading/0, then kind 3
    // is mapped by HttpFailureCode to 12, so the last report is failed/12, while the detail keeps
    // the raw kind as httpErrorCode=3.
    const std::vector<Case> cases = {
        {"size known twice reports downloading once", sized, {size, size}, {"downloading/0"}, {"general"}, ""},
        {"http connect error",
         sized,
         {size, test::HttpEvent(2, 3)},
         {"downloading/0", "failed/12"},
         {"general"},
         "httpErrorCode=3"},
        {"http status error", sized, {test::HttpEvent(2, 404)}, {"failed/14"}, {"general"}, "httpErrorCode=404"},
        {"no request without statistics", sized, {{6, 0, 0, {}, {}}}, {"failed/2"}, {"general"}, "httpErrorCode=0"},
        {"speed-up switches once to peer to peer",
         [&](auto& info, auto& task, auto& source) { speedUp(info, task, source), sized(info, task, source); },
         {test::HttpEvent(2, 3), test::P2pFailEvent(1)},
         {"failed/26"},
         {"general", "p2p"},
         ""},
        {"switch to peer to peer that cannot be made reports",
         [&](auto& info, auto& task, auto& source) {
             // Makes the task want the switch, which the next line then causes to fail.
             speedUp(info, task, source);
             // The attempt is recorded as "p2p-", and the task falls back to reporting the HTTP
             // failure that caused it: kind 5 becomes 12, with the 5 kept in the detail.
             source.p2pMakes = false;
         },
         {test::HttpEvent(2, 5)},
         {"failed/12"},
         {"general", "p2p-"},
         "httpErrorCode=5"},
        {"no network kind never switches", speedUp, {test::HttpEvent(2, 11)}, {"failed/9"}, {"general"}, ""},
        {"timeout offline is 9 without switch",
         [&](auto& info, auto& task, auto& source) { speedUp(info, task, source), offline(info, task, source); },
         {test::HttpEvent(3, 12)},
         {"failed/9"},
         {"general"},
         ""},
        {"timeout online of kind 11 is 9", sized, {test::HttpEvent(3, 11)}, {"failed/9"}, {"general"}, ""},
        {"timeout online is 3", sized, {test::HttpEvent(3, 12)}, {"failed/3"}, {"general"}, ""},
        {"timeout online switches", speedUp, {test::HttpEvent(3, 12)}, {}, {"general", "p2p"}, ""},
        {"peer refusal 11 holds offline",
         [&](auto& info, auto& task, auto& source) { peerFirst(info, task, source), offline(info, task, source); },
         {test::P2pFailEvent(11)},
         {"failed/20"},
         {"general"},
         ""},
        {"peer failure offline is 9",
         [&](auto& info, auto& task, auto& source) { peerFirst(info, task, source), offline(info, task, source); },
         {test::P2pFailEvent(2)},
         {"failed/9"},
         {"general"},
         ""},
        {"peer kind 16 is 42", peerFirst, {test::P2pFailEvent(16)}, {"failed/42"}, {"general"}, ""},
        {"peer failure without size falls back to http",
         [](auto&, auto&, auto& source) { source.generalMakesP2p = true; },
         {test::P2pFailEvent(1), test::HttpEvent(2, 3)},
         {"failed/12"},
         {"general", "http"},
         "httpErrorCode=3"},
        {"peer failure that held no urls is reported",
         [](auto&, auto&, auto& source) { source.generalMakesP2p = true; },
         {test::P2pFailEvent(3, false, true)},
         {"failed/28"},
         {"general"},
         ""},
        {"peer failure of unknown statistics is a timeout",
         peerFirst,
         {{4, 0, 0, "other", {}}},
         {"failed/3"},
         {"general"},
         ""},
        {"waiting for urls holds the failure",
         [&](auto& info, auto& task, auto& source) {
             // The known size rules out the fallback to HTTP, so the wait for URLs is the sole
             // reason why no failure is reported.
             peerFirst(info, task, source);
             task.SetWaitForUrls(true);
         },
         {test::P2pFailEvent(1)},
         {},
         {"general"},
         ""},
        {"http dead ends the wait",
         [&](auto& info, auto& task, auto& source) {
             // Same set-up as the row before. Just the extra true in the event differs, and it
             // turns the held failure into the report failed/26.
             peerFirst(info, task, source);
             task.SetWaitForUrls(true);
         },
         {test::P2pFailEvent(1, true)},
         {"failed/26"},
         {"general"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh rig for each row keeps reports and factory requests from adding up across rows.
        test::TaskRig rig;
        engine::DownFileInfo info = Info();
        // Set before Make, because a later UpdateFileInfo with a different key is not applied.
        info.key = c.label;
        // The rows share one data path, and a start picks up bytes that an earlier run left there.
        // Removing a file that does not exist is not an error.
        std::filesystem::remove(info.dataPath);
        auto task = rig.Make(info);
        rig.With(*task, [&](DownTask& t) {
            // Changes the local description after the task was made from the earlier one, so
            // UpdateFileInfo has to pass it on before Start.
            c.setUp(info, t, rig.source);
            t.UpdateFileInfo(info);
            t.Start();
        });
        for (const auto& event : c.events) {
            // Draining after each event lets a switch take effect first. In the speed-up row the
            // second event therefore comes from the peer-to-peer protocol.
            rig.source.Last()->Post(event);
            rig.Drain();
        }
        // Compares the whole list, so a repeated or extra report fails the row as well as a
        // missing one.
        EXPECT_EQ(rig.callback.Summary(), c.reports);
        EXPECT_EQ(rig.source.Asked(), c.asked);
        // Also guards back(): a row that expects no reports has an empty detail, and its state
        // list would have no last element.
        if (!c.detail.empty()) {
            EXPECT_EQ(rig.callback.States().back().detail, c.detail);
        }
        // Comes after the checks, because a stop can add a report of its own.
        rig.With(*task, [](DownTask& t) { t.Stop(107); });
        task.reset();
        rig.Drain();
    }
}

// Settings made before a start are kept by the task and replayed on the protocol once it is made.
// The exact order is compared, so moving a setter call in the set-up breaks this test.
TEST_F(DownTaskTest, NewProtocolIsSetUpInOrderThenStartedAfterTheDoneRanges) {
    auto task = rig_.Make(Info());
    rig_.With(*task, [](DownTask& t) {
        t.SetProviderFlag(true);
        t.SetLevel(3);
        // A negative cap becomes 0, seen below as "SetStartHttpSpeed 0".
        t.SetSpeedCap(-5);
        t.SetRequestTimeout(9);
        t.SetQuota({4, 50});
        t.SetExtraOption(1);
        t.SetReadRange(10, 20);
        // Ranges added and removed before the start are merged: 30 and 40 are added, 30 is removed
        // again, and removing 99, which was not held, has no effect. One call, "AddReadRange 40
        // 5", remains.
        t.ChangeReadRange(true, 30, 5);
        t.ChangeReadRange(true, 40, 5);
        t.ChangeReadRange(false, 30, 5);
        t.ChangeReadRange(false, 99, 1);
        EXPECT_TRUE(t.Start());
    });
    // The read ranges come after "Start", while the other settings and the reset of the done
    // ranges come before it. The first two numbers of "Start" are the file size and the offset to
    // begin at, both 0 here because the size is unknown and no bytes are present.
    const std::vector<std::string> expected = {
        "SetUrlObserver",      "SetProviderFlag 1", "SetFocus 0",         "SetSearchFlag 0",  "SetRetryMode 0",
        "SetLevel 3",          "SetVip 0",          "SetFileOptions",     "SetCallback",      "SetStartHttpSpeed 0",
        "SetRequestTimeout 9", "SetText text",      "SetQuota 4",         "SetExtraOption 1", "GetKind",
        "ResetDoneRanges",     "Start 0 0 0",       "SetReadRange 10 20", "AddReadRange 40 5"};
    EXPECT_EQ(rig_.source.Last()->Calls(), expected);
    // A start alone reports nothing. The first report follows from a later event.
    EXPECT_EQ(rig_.callback.Summary(), std::vector<std::string>{});
    EXPECT_EQ(task->GetState(), engine::DownTaskState::kStarting);

    // Setters reach a running protocol; the speed cap and time-out wait for the next one.
    rig_.With(*task, [](DownTask& t) {
        // Passed on unchanged, unlike the speed cap above, which turns a negative value into 0.
        t.SetSpeedLimit(-1);
        t.SetSpeedCap(7);
        t.SetRequestTimeout(8);
        t.SetWaitForUrls(true);
        t.SetFocus(true);
    });
    auto calls = rig_.source.Last()->Calls();
    // The prefix was just checked to equal expected, so what remains are the calls caused by the
    // setters on the running protocol.
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(calls, (std::vector<std::string>{"SetHttpSpeed -1", "SetFocus 1"}));
}

TEST_F(DownTaskTest, StartOnADownloadingTaskDoesNothing) {
    auto info = Info();
    info.fileSize = kTaskFileSize;
    auto task = MakeStarted(info);
    // Moves the task from starting to downloading, the state whose second Start is tested.
    Send({DownProtocolEventInfo::kFileSize, kTaskFileSize, 0, {}, {}});
    // A copy taken before the second Start, so that a call repeated on the protocol shows up as a
    // difference.
    const auto before = rig_.source.Last()->Calls();
    EXPECT_TRUE(rig_.With(*task, [](DownTask& t) { return t.Start(); }));
    // Equal call lists show that the running protocol was neither restarted nor set up again.
    EXPECT_EQ(rig_.source.Last()->Calls(), before);
    EXPECT_EQ(rig_.source.Asked().size(), 1u);
}

TEST_F(DownTaskTest, ProtocolThatCannotBeMadeOrStartedFails) {
    // The request yields no protocol at all, so Last() must not be used in this half of the test.
    rig_.source.generalMakes = false;
    auto task = MakeStarted(Info());
    EXPECT_EQ(rig_.callback.Summary(), std::vector<std::string>{"failed/25"});
    // The same failure while offline is reported as 9 instead of 25. That a second report arrives
    // also shows that a failed task can be started again.
    rig_.source.online = false;
    rig_.With(*task, [](DownTask& t) { t.Start(); });
    EXPECT_EQ(rig_.callback.Summary(), (std::vector<std::string>{"failed/25", "failed/9"}));

    test::TaskRig refusing;
    refusing.source.refuseStart = true;
    auto refused = refusing.Make(Info());
    // Start returns true even though the protocol refuses. The failure reaches the caller through
    // the callback, so the result alone does not prove that a download runs.
    EXPECT_TRUE(refusing.With(*refused, [](DownTask& t) { return t.Start(); }));
    refusing.Drain();
    EXPECT_EQ(refusing.callback.Summary(), std::vector<std::string>{"failed/2"});
    // A protocol that refused to start is still stopped.
    EXPECT_TRUE(taskCallsContain(refusing.source.Last()->Calls(), "Stop"));
}

TEST_F(DownTaskTest, StreamThatCannotOpenFailsWithItsErrorNumber) {
    auto info = Info();
    // The parent folder does not exist and opening the stream does not create it, which gives
    // errno 2, ENOENT.
    info.dataPath = (dir_ / "missing" / "song.mp3").string();
    auto task = MakeStarted(info);
    ASSERT_EQ(rig_.callback.Summary(), std::vector<std::string>{"failed/4"});
    EXPECT_EQ(rig_.callback.States().back().detail, "errno=2;path=" + info.dataPath);
    // The protocol had already been made when the stream failed to open, so the failure has to
    // stop it.
    EXPECT_TRUE(taskCallsContain(rig_.source.Last()->Calls(), "Stop"));
}

TEST_F(DownTaskTest, UrlAnswerStartsHttpOrReportsTheKeptFailure) {
    for (const bool hasUrls : {true, false}) {
        SCOPED_TRACE(hasUrls ? "urls" : "no urls");
        test::TaskRig rig;
        // The first protocol must be a peer one, since the failure being held is a peer failure.
        rig.source.generalMakesP2p = true;
        auto info = Info();
        info.fileSize = kTaskFileSize;
        auto task = rig.Make(info);
        rig.With(*task, [](DownTask& t) {
            // Set before the failure arrives. Without it the failure would be reported at once, as
            // in the table above.
            t.SetWaitForUrls(true);
            t.Start();
        });
        rig.source.Last()->Post(test::P2pFailEvent(2));
        rig.Drain();
        EXPECT_TRUE(rig.callback.Summary().empty());
        // Releases the held failure. With URLs the task asks for an HTTP protocol and drops the
        // failure. Without them it reports the kept kind 2, which P2pFailureCode maps to 27.
        rig.With(*task, [&](DownTask& t) { t.OnUrlState(hasUrls); });
        if (hasUrls) {
            EXPECT_EQ(rig.source.Asked(), (std::vector<std::string>{"general", "http"}));
            EXPECT_TRUE(rig.callback.Summary().empty());
        } else {
            EXPECT_EQ(rig.source.Asked(), std::vector<std::string>{"general"});
            EXPECT_EQ(rig.callback.Summary(), std::vector<std::string>{"failed/27"});
        }
        rig.With(*task, [](DownTask& t) { t.Stop(107); });
    }
}

TEST_F(DownTaskTest, DescriptionUpdatesTakeUrlsSizeAndVideoFlag) {
    auto info = Info();
    info.extension = "mp4";
    info.kind = 2;
    info.fileSize = kTaskFileSize;
    auto task = MakeStarted(info);
    // Focus has each fed block written at once, so the 4 bytes below count as present when the
    // size changes.
    rig_.With(*task, [](DownTask& t) { t.SetFocus(true); });
    Send({DownProtocolEventInfo::kFileSize, kTaskFileSize, 0, {}, {}});

    // The first description never makes a video: data does not wake the network.
    Feed(0, "abcd");
    EXPECT_EQ(rig_.source.wakes, 0);

    auto update = info;
    // An update under a foreign key must leave the task alone, although its size differs.
    update.key = "another";
    update.fileSize = 500;
    rig_.With(*task, [&](DownTask& t) { t.UpdateFileInfo(update); });
    EXPECT_FALSE(taskCallsContain(rig_.source.Last()->Calls(), "SetUrls 1 500"));

    update.key = info.key;
    // Differs on purpose: the URLs and the size are taken from this update, but the path of the
    // open file is not.
    update.dataPath = "elsewhere";
    update.urls = {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b"};
    rig_.With(*task, [&](DownTask& t) { t.UpdateFileInfo(update); });
    const auto calls = rig_.source.Last()->Calls();
    EXPECT_TRUE(taskCallsContain(calls, "SetUrls 2 500"));
    EXPECT_TRUE(taskCallsContain(calls, "Start 500 4 0")) << "restarted with the new size after the bytes present";
    // The size change from 100 to 500 stops the protocol once and starts the same one again, since
    // both calls are in its list.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Stop"), 1);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "song.mp3")) << "the data path stays";

    Feed(4, "efgh");
    // The later description has turned the task into a video, so the same kind of feed that left
    // wakes at 0 before now wakes the network.
    EXPECT_EQ(rig_.source.wakes, 1);
    ASSERT_FALSE(rig_.callback.Statuses().empty());
    EXPECT_EQ(rig_.callback.Statuses().back().continuousSize, 8);
    EXPECT_EQ(rig_.callback.Statuses().back().fileSize, 500);
}

TEST_F(DownTaskTest, CompleteOnDiskFinishesWithoutProtocol) {
    auto info = Info();
    // The test writes no file, so the flag alone leads to the finish, and no protocol is
    // requested.
    info.completeOnDisk = true;
    auto task = MakeStarted(info);
    EXPECT_EQ(rig_.callback.Summary(), std::vector<std::string>{"finished/0"});
    EXPECT_TRUE(rig_.callback.States().back().completeOnDisk);
    EXPECT_TRUE(rig_.source.Asked().empty());
}

TEST_F(DownTaskTest, DataWrittenInBatchesUnlessThePlayerWaits) {
    auto info = Info();
    // Large enough that a full batch of 10240 bytes fits well before the end of the file.
    info.fileSize = 20000;
    auto task = MakeStarted(info);
    Send({DownProtocolEventInfo::kFileSize, 20000, 0, {}, {}});
    // Taken before the data arrives. GetAvailable then shows what has been written, not what the
    // task still buffers.
    auto reader = rig_.With(*task, [](DownTask& t) { return t.GetReaderStream(); });
    ASSERT_TRUE(reader);

    Feed(0, std::string(4096, 'a'));
    EXPECT_EQ(reader->GetAvailable(0), 0) << "4 KiB stays buffered";
    // 4096 + 6143 = 10239 bytes are held, and the next single byte completes the batch.
    Feed(4096, std::string(6143, 'b'));
    EXPECT_EQ(reader->GetAvailable(0), 0) << "one byte short of a batch";
    Feed(10239, "c");
    EXPECT_EQ(reader->GetAvailable(0), 10240);
    EXPECT_TRUE(rig_.callback.Statuses().empty()) << "no status without focus";

    // With focus a single byte is enough: offset 10240 is written at once and the continuous size
    // becomes 10241.
    rig_.With(*task, [](DownTask& t) { t.SetFocus(true); });
    Feed(10240, "d");
    EXPECT_EQ(reader->GetAvailable(0), 10241);
    ASSERT_EQ(rig_.callback.Statuses().size(), 1u);
    EXPECT_EQ(rig_.callback.Statuses()[0].continuousSize, 10241);
    Feed(15000, "far");  // a gap: nothing new from offset 0
    EXPECT_EQ(rig_.callback.Statuses().size(), 1u);
    // The reader can see the 3 bytes behind the gap, although the continuous size from offset 0
    // has not grown.
    EXPECT_EQ(reader->GetAvailable(15000), 3);
}

TEST_F(DownTaskTest, SyncsArePacedButTheFinishAndAStopSyncAtOnce) {
    // Time moves only through advance, so the five-second spacing of the syncs can be tested
    // without waiting.
    test::ManualClockScope clock;
    clock.advance(100);
    auto info = Info();
    info.fileSize = 100000;
    auto task = MakeStarted(info);
    Send({DownProtocolEventInfo::kFileSize, 100000, 0, {}, {}});
    // Reads the side file from disk, independently of the task, so it shows what a new process
    // would find. No ranges counts as 0, otherwise the length of the first range is returned.
    const auto recorded = [&] {
        std::vector<engine::ByteRange> ranges;
        std::int64_t size = 0;
        engine::InfoFile(info.dataPath, ".info").Read(ranges, size);
        return ranges.empty() ? 0 : ranges.front().length;
    };
    Feed(0, std::string(10240, 'a'));
    EXPECT_EQ(recorded(), 10240) << "the first batch syncs";
    Feed(10240, std::string(10240, 'b'));
    EXPECT_EQ(recorded(), 10240) << "at once again: written, not synced";
    // Three seconds after the first sync. FlushWrites must not touch the record, and neither does
    // the full batch that follows.
    clock.advance(3.0);
    rig_.With(*task, [](DownTask& t) { t.FlushWrites(); });
    EXPECT_EQ(recorded(), 10240) << "the periodic forced write only writes";
    Feed(20480, std::string(10240, 'c'));
    EXPECT_EQ(recorded(), 10240);
    // 3 + 2 makes five seconds since the first sync. The next batch records all four: 4 * 10240 =
    // 40960.
    clock.advance(2.0);
    Feed(30720, std::string(10240, 'd'));
    EXPECT_EQ(recorded(), 40960) << "five seconds after the last sync a batch syncs again";
    // Less than a batch, so these bytes are still buffered when the finish arrives: 40960 + 4096 =
    // 45056.
    Feed(40960, std::string(4096, 'e'));
    // The file is not whole, so the task carries on after this event, and the next Feed is still
    // accepted.
    Send(test::HttpEvent(DownProtocolEventInfo::kFinished, 0));
    EXPECT_EQ(recorded(), 45056) << "the finish syncs what it writes";
    // A full batch, but the clock has not moved since the last sync, so the record stays behind
    // until the stop: 45056 + 10240 = 55296.
    Feed(45056, std::string(10240, 'f'));
    EXPECT_EQ(recorded(), 45056);
    rig_.With(*task, [](DownTask& t) { t.Stop(107); });
    EXPECT_EQ(recorded(), 55296) << "a stop syncs what is held";
}

TEST_F(DownTaskTest, FinishWithMissingBytesRestartsThenCompletes) {
    auto info = Info();
    info.fileSize = 8;
    auto task = MakeStarted(info);
    Send({DownProtocolEventInfo::kFileSize, 8, 0, {}, {}});
    Feed(0, "abcd");
    // The protocol claims to be finished with 4 of 8 bytes present. The task reports nothing and
    // restarts it for the rest.
    Send(test::HttpEvent(DownProtocolEventInfo::kFinished, 0));
    EXPECT_EQ(rig_.callback.Summary(), std::vector<std::string>{"downloading/0"});
    const auto calls = rig_.source.Last()->Calls();
    // The restart first tells the protocol which bytes exist, offset 0 and length 4, then starts
    // it with size 8 from offset 4.
    EXPECT_TRUE(taskCallsContain(calls, "AddDoneRange 0 4"));
    EXPECT_TRUE(taskCallsContain(calls, "Start 8 4 0"));

    auto reader = rig_.With(*task, [](DownTask& t) { return t.GetReaderStream(); });
    Feed(4, "efgh");
    Send(test::HttpEvent(DownProtocolEventInfo::kFinished, 0));
    ASSERT_EQ(rig_.callback.Summary(), (std::vector<std::string>{"downloading/0", "finished/0"}));
    EXPECT_EQ(rig_.callback.States().back().statName, "http_statistics");
    EXPECT_EQ(rig_.callback.States().back().finalPath, info.dataPath);
    // After the finish the protocol is stopped, and no later call reaches it.
    EXPECT_EQ(rig_.source.Last()->Calls().back(), "Stop");
    char bytes[8] = {};
    ASSERT_EQ(reader->Read(bytes, 8, 0), 8);
    EXPECT_EQ(std::string(bytes, 8), "abcdefgh");
    // 1 is the state of a complete stream. The test of destroyed tasks sees -1 for an incomplete
    // one.
    EXPECT_EQ(reader->GetState(), 1);

    // Events of the stopped protocol no longer count; a new run finds the file whole.
    Send(test::HttpEvent(DownProtocolEventInfo::kFailed, 3));
    EXPECT_EQ(rig_.callback.Summary().size(), 2u);
    // Releases the reader and the task, then drains, so that the first run is over before a second
    // task opens the same file.
    reader.reset();
    task.reset();
    rig_.Drain();
    test::TaskRig again;
    auto second = again.Make(info);
    EXPECT_TRUE(again.With(*second, [](DownTask& t) { return t.Start(); }));
    EXPECT_EQ(again.callback.Summary(), std::vector<std::string>{"finished/0"});
    // With 8 of 8 bytes present there is nothing left to request, so the protocol must not be
    // started at the end of the file.
    EXPECT_FALSE(taskCallsContain(again.source.Last()->Calls(), "Start 8 8 0"));
}

TEST_F(DownTaskTest, StopReportsStatisticsAndClosesTheStream) {
    auto info = Info();
    info.fileSize = kTaskFileSize;
    auto task = MakeStarted(info);
    Send({DownProtocolEventInfo::kFileSize, kTaskFileSize, 0, {}, {}});
    auto reader = rig_.With(*task, [](DownTask& t) { return t.GetReaderStream(); });
    // Without focus, 3 bytes stay buffered, so the stop has to write them.
    Feed(0, "abc");
    // The 107 reaches the reader as the close reason, while the report still carries code 0.
    rig_.With(*task, [](DownTask& t) { t.Stop(107); });
    ASSERT_EQ(rig_.callback.Summary(), (std::vector<std::string>{"downloading/0", "stopped/0"}));
    const auto stopped = rig_.callback.States().back();
    EXPECT_EQ(stopped.statName, "scripted_statistics");
    // The stop report takes the size and the statistics of the running protocol along, here the
    // name given by the scripted one.
    EXPECT_EQ(stopped.fileSize, kTaskFileSize);
    EXPECT_EQ(stopped.downMode, 1);
    EXPECT_EQ(reader->GetCloseReason(), 107);
    EXPECT_EQ(reader->GetAvailable(0), 3) << "buffered bytes are written before the close";
}

TEST_F(DownTaskTest, DestroyedTaskClosesOnlyAnIncompleteStream) {
    // Bytes still held in the write batch count: a task destroyed with the
    // file's last bytes buffered leaves a complete, open stream.
    struct Case {
        // Used as the label and as the file name, so each case starts without bytes from the one
        // before. A close reason of 0 means that the stream was left open.
        const char* name;
        std::string fed;
        std::int32_t closeReason;
        std::int32_t state;
    };
    for (const Case& c : {Case{"nothing", "", 110, -1}, Case{"half", std::string(50, 'h'), 110, -1},
                          Case{"whole", std::string(kTaskFileSize, 'w'), 0, 1}}) {
        SCOPED_TRACE(c.name);
        auto info = Info();
        info.dataPath = (dir_ / (std::string(c.name) + ".mp3")).string();
        info.fileSize = kTaskFileSize;
        auto task = MakeStarted(info);
        Send({DownProtocolEventInfo::kFileSize, kTaskFileSize, 0, {}, {}});
        auto reader = rig_.With(*task, [](DownTask& t) { return t.GetReaderStream(); });
        ASSERT_TRUE(reader);
        // The empty case feeds nothing at all, so it covers a task destroyed before the first
        // byte.
        if (!c.fed.empty()) Feed(0, c.fed);
        ASSERT_EQ(reader->GetAvailable(0), 0) << "below the write batch: still buffered";
        // Drops the test's reference to the task. The drain lets the clean-up finish before the
        // reader is inspected.
        task.reset();
        rig_.Drain();
        EXPECT_EQ(reader->GetCloseReason(), c.closeReason);
        EXPECT_EQ(reader->GetState(), c.state);
        // The held bytes are written in the incomplete case too: the half file shows 50 available
        // although its stream was closed.
        EXPECT_EQ(reader->GetAvailable(0), static_cast<std::int64_t>(c.fed.size()));
    }
}

TEST_F(DownTaskTest, SpeedsAndHealthFollowTheTicks) {
    test::ManualClockScope clock;
    clock.advance(10);
    auto info = Info();
    // Larger than the 207500 bytes fed in total, so the file does not become whole during the
    // test.
    info.fileSize = 1 << 20;
    auto task = MakeStarted(info);
    Send({DownProtocolEventInfo::kFileSize, 1 << 20, 0, {}, {}});
    rig_.With(*task, [](DownTask& t) { t.SetFocus(true); });
    engine::DownStatusInfo status;
    std::int64_t offset = 0;
    // Feeds contiguous bytes, lets the time pass and only then takes the sample, so the bytes
    // belong to the interval that has just ended.
    const auto second = [&](std::int64_t bytes, double seconds) {
        Feed(offset, std::string(static_cast<std::size_t>(bytes), 'x'));
        offset += bytes;
        clock.advance(seconds);
        rig_.With(*task, [&](DownTask& t) {
            t.UpdateSpeed();
            t.GetStatus(status);
        });
    };
    second(500, 0.5);
    // 500 bytes in half a second would be 1000 per second, but an interval under one second is not
    // scaled up.
    EXPECT_EQ(status.currentSpeed, 500) << "under a second the bytes are the speed";
    EXPECT_EQ(status.averageSpeed, 500);
    second(4000, 2.0);
    EXPECT_EQ(status.currentSpeed, 2000);
    // The average covers the whole run: 4500 bytes in 2500 ms is 1800 per second, while the last
    // interval alone gives 4000 / 2 = 2000.
    EXPECT_EQ(status.averageSpeed, 4500 * 1000 / 2500);
    EXPECT_EQ(status.smoothSpeed, (500 + 2000) / 2);
    EXPECT_FALSE(status.unhealthy) << "not five samples yet";
    // Brings the count to five samples of 500, 2000, 1000, 1000 and 1000, the first point at which
    // health is judged.
    for (int i = 0; i < 3; ++i) second(1000, 1.0);
    EXPECT_TRUE(status.unhealthy);
    EXPECT_EQ(status.continuousSize, offset);
    EXPECT_EQ(status.downloadedSize, offset);
    // Five fast samples push the slow ones out of the window, so the smooth speed is exactly 40000
    // and the task is healthy again.
    for (int i = 0; i < 5; ++i) second(40000, 1.0);
    EXPECT_FALSE(status.unhealthy);
    EXPECT_EQ(status.smoothSpeed, 40000);
}

TEST_F(DownTaskTest, FullDiskFailsWithTheWriteDetail) {
    const auto link = dir_ / "full.mp3";
    // Opening /dev/full works, but each write to it fails with ENOSPC, errno 28. The failure
    // therefore comes from the write path and not from opening the stream.
    std::filesystem::create_symlink("/dev/full", link);
    auto info = Info();
    info.dataPath = link.string();
    info.fileSize = kTaskFileSize;
    auto task = MakeStarted(info);
    Send({DownProtocolEventInfo::kFileSize, kTaskFileSize, 0, {}, {}});
    // Without focus the 4 bytes would stay in the batch and no write would be tried here.
    rig_.With(*task, [](DownTask& t) { t.SetFocus(true); });
    Feed(0, "abcd");
    ASSERT_EQ(rig_.callback.Summary(), (std::vector<std::string>{"downloading/0", "failed/15"}));
    // The path in the detail is the link the task was given, not the device behind it.
    EXPECT_EQ(rig_.callback.States().back().detail, "L941;errno=28;path=" + info.dataPath);
    EXPECT_EQ(task->GetState(), engine::DownTaskState::kFailed);
    EXPECT_TRUE(taskCallsContain(rig_.source.Last()->Calls(), "Stop"));
    // A finish that arrives after the failure must not turn the failed task into a finished one.
    Send(test::HttpEvent(DownProtocolEventInfo::kFinished, 0));
    EXPECT_EQ(rig_.callback.Summary().size(), 2u) << "nothing finishes after the failure";
}

/// Counts notices and waits for a count.
class TaskReaderObserver final : public engine::IStreamData {
public:
    void OnDataValid(engine::NetStreamBase*, std::int64_t, std::int64_t) override {
        // Notices may arrive while the test thread polls the count, so both sides take the mutex.
        const std::lock_guard lock(mutex_);
        ++notices_;
    }
    int Notices() {
        const std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    std::mutex mutex_;
    int notices_ = 0;
};

TEST_F(DownTaskTest, ReaderReadsWhileWritingAndAfterTheTaskIsGone) {
    auto info = Info();
    info.fileSize = 4 * 4096;
    auto task = MakeStarted(info);
    Send({DownProtocolEventInfo::kFileSize, info.fileSize, 0, {}, {}});
    // Makes each 4096-byte block visible to the reader at once. Otherwise the blocks would wait
    // for a 10240-byte batch.
    rig_.With(*task, [](DownTask& t) { t.SetFocus(true); });
    auto reader = rig_.With(*task, [](DownTask& t) { return t.GetReaderStream(); });
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetTypeName(), "NetStreamInShared");
    TaskReaderObserver observer;
    // The stream is given a plain pointer, so the observer has to be removed before it goes out of
    // scope at the end of the test.
    reader->AddObserver(&observer);

    // The reader asks for a position on its thread; the task hands it on.
    std::thread([&] { reader->SetReaderPosition(4096, 100); }).join();
    // The request came from another thread, so the protocol sees it once the task's queued work
    // has run.
    rig_.Drain();
    EXPECT_TRUE(taskCallsContain(rig_.source.Last()->Calls(), "SetReadRange 4096 100"));

    std::string expected;
    // Shared by both threads, hence atomic. It lets the reader thread end even if bytes are
    // missing, so a fault fails the comparison instead of hanging the join.
    std::atomic<bool> writing{true};
    std::string seen;
    std::thread readerThread([&] {
        std::vector<char> buffer(4096);
        while (seen.size() < static_cast<std::size_t>(info.fileSize)) {
            // The amount already read is the next offset, so the reader follows the writer from
            // the start of the file without gaps.
            const auto got = reader->Read(buffer.data(), 4096, static_cast<std::int64_t>(seen.size()));
            if (got > 0) seen.append(buffer.data(), static_cast<std::size_t>(got));
            if (got <= 0 && !writing) break;
            if (got <= 0) std::this_thread::yield();
        }
    });
    for (int block = 0; block < 4; ++block) {
        const std::string bytes(4096, static_cast<char>('a' + block));
        expected += bytes;
        Feed(block * 4096, bytes);
    }
    writing = false;
    readerThread.join();
    // seen belongs to the reader thread until the join, so it must not be compared earlier.
    EXPECT_EQ(seen, expected);
    // Polled because notices need not have arrived when Feed returns. One is expected for each of
    // the four blocks.
    EXPECT_TRUE(test::waitUntil([&] { return observer.Notices() >= 4; })) << observer.Notices();

    Send({DownProtocolEventInfo::kFinished, 0, 0, {}, {}});
    // The reader must keep working without its task. The read below takes all 16384 bytes in one
    // call.
    task.reset();
    rig_.Drain();
    std::vector<char> again(16384);
    EXPECT_EQ(reader->Read(again.data(), 16384, 0), 16384) << "the wrapper keeps the stream";
    EXPECT_EQ(std::string(again.data(), again.size()), expected);
    reader->RemoveObserver(&observer);
}

TEST_F(DownTaskTest, FinishTakesTheDataTheProtocolStillHolds) {
    auto info = Info();
    info.fileSize = 8;
    auto task = MakeStarted(info);
    Send({DownProtocolEventInfo::kFileSize, 8, 0, {}, {}});
    Feed(0, "abcd");
    // The last data-ready event is still on its way when the finish is handled.
    rig_.source.Last()->Hold(4, "efgh");
    // On the finish the task has to collect the held bytes itself before it judges the file.
    // Seeing 4 of 8, it would restart the protocol.
    Send(test::HttpEvent(DownProtocolEventInfo::kFinished, 0));
    ASSERT_EQ(rig_.callback.Summary(), (std::vector<std::string>{"downloading/0", "finished/0"}));
    const auto calls = rig_.source.Last()->Calls();
    // The space in "Start " limits the count to real starts, and the single one is the first run.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("Start "); }),
              1)
        << "no restart for bytes that had arrived";
    const auto bytes = test::readFileBytes(info.dataPath);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefgh");
}

TEST_F(DownTaskTest, ChecksumWaitsForTheWholeFileAcrossARestart) {
    auto info = Info();
    info.fileSize = 8;
    // The hash of the whole content. A check made over the first 4 or 6 bytes would not match it.
    info.fileHash = taskMd5sum(dir_.path(), "abcdefgh");
    auto task = MakeStarted(info);
    rig_.With(*task, [](DownTask& t) { t.SetFocus(true); });
    Send({DownProtocolEventInfo::kFileSize, 8, 0, {}, {}});
    Feed(0, "abcd");
    // Half the file is missing, so this must lead to a restart and not to a checksum.
    Send(test::HttpEvent(DownProtocolEventInfo::kFinished, 0));
    // Focus writes these bytes at once, which gives an early check the chance to run on an
    // incomplete file.
    Feed(4, "ef");
    EXPECT_EQ(rig_.callback.Summary(), std::vector<std::string>{"downloading/0"})
        << "six of eight bytes are no mismatch";
    Feed(6, "gh");
    Send(test::HttpEvent(DownProtocolEventInfo::kFinished, 0));
    // The finish is reported after the checksum, which need not be done when Send returns, so the
    // test polls.
    EXPECT_TRUE(test::waitUntil([&] { return rig_.callback.Summary().size() == 2; }));
    EXPECT_EQ(rig_.callback.Summary(), (std::vector<std::string>{"downloading/0", "finished/0"}));
}

TEST_F(DownTaskTest, ChecksumThatCannotReadTheFileStillFinishes) {
    const std::string content(100, 'q');
    auto info = Info();
    info.fileSize = 100;
    info.fileHash = taskMd5sum(dir_.path(), content);
    auto task = MakeStarted(info);
    // Needed so that the 100 bytes are on disk before the file is cut. Buffered bytes would be
    // written after the cut and make it whole again.
    rig_.With(*task, [](DownTask& t) { t.SetFocus(true); });
    Send({DownProtocolEventInfo::kFileSize, 100, 0, {}, {}});
    Feed(0, content);
    // Every read of the verifier now comes up short.
    std::filesystem::resize_file(info.dataPath, 0);
    Send(test::HttpEvent(DownProtocolEventInfo::kFinished, 0));
    EXPECT_TRUE(test::waitUntil([&] { return rig_.callback.Summary().size() == 2; }));
    // A check that cannot be carried out is not treated as a mismatch, so the download still ends
    // as finished.
    EXPECT_EQ(rig_.callback.Summary(), (std::vector<std::string>{"downloading/0", "finished/0"}));
}

TEST_F(DownTaskTest, CompleteFileIsCopiedFirstAndFollowsANewTarget) {
    // The copy path needs a target on another file system than the source, because a rename cannot
    // cross from one to the other.
    const test::OtherFileSystemDir other(dir_.path());
    if (other.path().empty()) GTEST_SKIP() << "no second file system: /dev/shm shares the temporary folder's";
    std::string content(1 << 20, '\0');
    // i * 7 repeats every 256 bytes, so by itself it would make all 4096-byte blocks alike. Adding
    // i / 4096 shifts each block, so a block copied to the wrong place shows up: block 0 begins
    // with 0 and block 1 with 1.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
    auto info = Info();
    info.fileSize = static_cast<std::int64_t>(content.size());
    info.completeOnDisk = true;
    test::writeFileBytes(info.dataPath, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    auto task = rig_.Make(info);
    // Start, the look at the folder, the new target and the stop run in one call, so the copy is
    // caught while unfinished. A failed ASSERT leaves just this lambda.
    rig_.With(*task, [&](DownTask& t) {
        t.SetTargetPath((other / "first.mp3").string());
        EXPECT_TRUE(t.Start());
        const auto names = test::folderNames(other.path());
        ASSERT_EQ(names.size(), 1u);
        // The copy is built under a temporary name in the target's folder, so the final name does
        // not show an incomplete file.
        EXPECT_TRUE(names[0].starts_with(".zqtempd.")) << names[0];
        // Changed while the copy is under way. The final name is chosen at the end, so the
        // existing temporary file still serves.
        t.SetTargetPath((other / "second.mp3").string());
        t.Stop(107);
    });
    // A stopped task leaves its copy where it is; a new start resumes it on
    // the engine's tick, against the target the task has now.
    rig_.Drain();
    EXPECT_EQ(rig_.callback.Summary(), std::vector<std::string>{"stopped/0"});
    EXPECT_TRUE(rig_.With(*task, [](DownTask& t) { return t.Start(); })) << "a running copy counts as running";
    rig_.Drain();
    EXPECT_EQ(rig_.callback.Summary(), std::vector<std::string>{"stopped/0"});
    ASSERT_EQ(test::folderNames(other.path()).size(), 1u);
    // Start alone did not move the copy on, as the unchanged report list shows. The tick is what
    // resumes it.
    rig_.With(*task, [](DownTask& t) { t.Tick(); });
    ASSERT_TRUE(test::waitUntil([&] { return rig_.callback.Summary().size() == 2; }));
    EXPECT_EQ(rig_.callback.Summary(), (std::vector<std::string>{"stopped/0", "finished/0"}));
    EXPECT_EQ(rig_.callback.States().back().finalPath, (other / "second.mp3").string());
    EXPECT_TRUE(rig_.source.Asked().empty());
    // The temporary file has become the second target, and the first name was not left behind.
    EXPECT_EQ(test::folderNames(other.path()), std::vector<std::string>{"second.mp3"});
    EXPECT_EQ(test::readFileBytes(other / "second.mp3"), test::readFileBytes(info.dataPath));
}

}  // namespace
