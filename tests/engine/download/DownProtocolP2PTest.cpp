// The peer-to-peer protocol against the scripted manager: what it registers
// and forwards, and how the manager's callbacks from its own thread become
// task events and bytes.
#include "engine/download/protocol/DownProtocolP2P.h"
#include "engine/download/protocol/P2PFailStatistics.h"

#include "support/Gate.h"
#include "support/ScriptedFtpManager.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>

namespace {

using engine::DownProtocolEventInfo;
using engine::DownProtocolP2P;

// Mixed case on purpose: the registration test decodes these 32 digits to 16 bytes and compares
// them, printed back, with the all-upper-case form below.
constexpr char kP2pTestHash[] = "0123456789abcdef0123456789ABCDEF";
constexpr char kP2pTestHashUpper[] = "0123456789ABCDEF0123456789ABCDEF";
constexpr char kP2pTestUrl[] = "http://a.example/song.mp3";

// The same size and seed give the same bytes on every run, since the standard fixes the output of
// mt19937. The cast keeps the low eight bits of each number.
std::string p2pTestBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

/// Stands in for the download task: under its "engine lock" it takes the
/// blocks of every data-ready event into a buffer at their offsets and keeps
/// every other event.
class P2pTestTask final : public engine::DownProtocolCallback {
public:
    // The task holds a strong reference to the protocol, so a test that wants the protocol gone
    // has to reset both task_ and protocol_.
    explicit P2pTestTask(std::shared_ptr<engine::IDownProtocol> protocol) : protocol_(std::move(protocol)) {}

    // Runs the call under the same lock as OnEvent, so a Start or Stop cannot overlap an event
    // being handled. The mutex is not recursive: the call must not use Events(), Content() or
    // Written(), nor raise an event on its own thread.
    template <class Call>
    auto With(Call call) {
        const std::lock_guard lock(engineLock_);
        return call(*protocol_);
    }

    void OnEvent(const DownProtocolEventInfo& event) override {
        const std::lock_guard lock(engineLock_);
        if (event.type == DownProtocolEventInfo::kDataReady) {
            // The event itself carries no bytes here; the blocks are pulled from the protocol
            // while the lock is held.
            engine::DataBufferList blocks;
            protocol_->TakeData(blocks);
            for (const auto& block : blocks) {
                const auto end = static_cast<std::size_t>(block->offset + block->length);
                // The buffer grows but does not shrink, so blocks may come in any order. A block
                // at offset 1024 with length 1024 needs 2048 bytes; a gap before it stays zero
                // until its own block arrives.
                if (content_.size() < end) content_.resize(end);
                std::copy_n(block->data, block->length, content_.begin() + block->offset);
                // Counts delivered bytes, not distinct ones: a block delivered twice adds its
                // length twice, which lets the tests notice repeats that the buffer would hide.
                written_ += block->length;
            }
            // Data-ready events are not recorded, so the event counts in the tests cover sizes,
            // finishes and failures but not the number of blocks.
            return;
        }
        events_.push_back(event);
    }
    void AddBytes(std::int64_t) override {}
    bool OpenStream(int*) override { return true; }

    // Returns a copy made under the lock, so the caller can walk it while the pool thread adds
    // further events.
    std::vector<DownProtocolEventInfo> Events() {
        const std::lock_guard lock(engineLock_);
        return events_;
    }
    // Filters a snapshot from Events() and takes no lock itself; locking here as well would
    // deadlock on the non-recursive mutex.
    std::vector<DownProtocolEventInfo> EventsOf(std::int32_t type) {
        std::vector<DownProtocolEventInfo> found;
        for (const auto& event : Events())
            if (event.type == type) found.push_back(event);
        return found;
    }
    std::string Content() {
        const std::lock_guard lock(engineLock_);
        return content_;
    }
    std::int64_t Written() {
        const std::lock_guard lock(engineLock_);
        return written_;
    }

private:
    std::mutex engineLock_;
    std::shared_ptr<engine::IDownProtocol> protocol_;
    std::string content_;
    std::int64_t written_ = 0;
    std::vector<DownProtocolEventInfo> events_;
};

// Ignores what it is told. The registration test needs an observer to be present so that the
// manager records a SetFileCallback call.
class P2pTestObserver final : public engine::UrlObserver {
public:
    void OnUrlResult(std::int32_t, const std::string&, const std::string&) override {}
    void OnUrlChanged(const std::string&, const std::string&, const std::string&, const std::string&) override {}
};

class DownProtocolP2PTest : public testing::Test {
protected:
    // The order matters: the manager's steps may still post jobs to the pool, so the manager has
    // to be idle before the pool is drained.
    void TearDown() override {
        EXPECT_TRUE(manager_.WaitIdle());
        Drain();
    }

    // Replaces the protocol and task of an earlier round, while the manager and pool stay.
    // Recorded calls and file ids therefore carry over between rounds of a looping test.
    std::shared_ptr<DownProtocolP2P> MakeProtocol(std::vector<std::string> urls = {kP2pTestUrl}) {
        protocol_ = std::make_shared<DownProtocolP2P>(urls, "a.example:10.0.0.1", kP2pTestHash, 2, 8, 4, 320000, "mp3",
                                                      manager_, pool_);
        task_ = std::make_shared<P2pTestTask>(protocol_);
        protocol_->SetCallback(task_);
        return protocol_;
    }
    bool Start(std::int64_t size, std::int64_t offset) {
        return task_->With([&](engine::IDownProtocol& p) { return p.Start(size, offset, false); });
    }
    /// Runs every job the pool holds now and the jobs those post: the pool
    /// has one worker, so a job posted last runs after all earlier ones.
    void Drain() {
        // A job posted by a running job can land behind the first gate but is ahead of the second.
        // A third link in such a chain would not be covered.
        for (int round = 0; round < 2; ++round) {
            test::Gate done;
            pool_.Post([&] { done.open(); });
            ASSERT_TRUE(done.wait()) << "the pool did not run its jobs";
        }
    }
    /// The recorded calls other than the id look-ups.
    std::vector<std::string> Forwarded() const {
        // Look-ups are left out so that the expected lists show just the calls that act on a file,
        // whatever number of look-ups precede them.
        std::vector<std::string> calls;
        for (const std::string& call : manager_.Calls())
            if (!call.starts_with("FindFile(")) calls.push_back(call);
        return calls;
    }
    bool WaitForEvent(std::int32_t type) {
        return test::waitUntil([&] { return !task_->EventsOf(type).empty(); });
    }

    // Members are destroyed in reverse order, so the task and protocol go before the pool and the
    // manager that the protocol was built with.
    test::ScriptedFtpManager manager_;
    // Drain() relies on there being a single worker: with two, the gate could open while an
    // earlier job was still running.
    engine::TaskPool pool_{1};
    std::shared_ptr<DownProtocolP2P> protocol_;
    std::shared_ptr<P2pTestTask> task_;
};

// The setters are called in another order than the expected calls, for example the observer first
// and the start speed near the end. What is checked is the order that Start itself applies.
TEST_F(DownProtocolP2PTest, StartRegistersTheFileAndAppliesTheStoredOptionsInOrder) {
    auto protocol = MakeProtocol({kP2pTestUrl, "http://b.example/song.mp3"});
    auto observer = std::make_shared<P2pTestObserver>();
    protocol->SetUrlObserver(observer);
    protocol->SetProviderFlag(true);
    protocol->SetFocus(true);
    protocol->SetSearchFlag(false);
    protocol->SetRetryMode(true);
    protocol->SetLevel(3);
    protocol->SetVip(true);
    protocol->SetPureP2p(false);
    protocol->SetFileOptions({false, "module", 1, "77", {"t3", "t4", "t5"}, 9});
    protocol->SetStartHttpSpeed(102400);
    protocol->SetText("song text");
    protocol->SetQuota({50, 80});
    // Stored without a matching call in the expected list below: the start does not replay this
    // option, whereas setting it on a registered file forwards it.
    protocol->SetExtraOption(5);
    EXPECT_TRUE(Forwarded().empty()) << "a setter before the start only stores";

    ASSERT_TRUE(Start(4000, 1000));

    const auto params = manager_.LastParams();
    ASSERT_TRUE(params);
    EXPECT_EQ(HexEncode(params->hash.data(), 16), kP2pTestHashUpper);
    EXPECT_EQ(params->primaryFamily, 2);
    EXPECT_EQ(params->downloadKind, 8);
    EXPECT_EQ(params->urls, (std::vector<std::string>{kP2pTestUrl, "http://b.example/song.mp3"}));
    EXPECT_EQ(params->urlText, "a.example:10.0.0.1");
    EXPECT_EQ(params->fileSize, 4000);
    EXPECT_EQ(params->requestText1, "module");
    EXPECT_EQ(params->requestValue1, 1);
    // The separate text "77" and the three listed texts arrive joined as one array of four.
    EXPECT_EQ(params->requestTexts, (std::array<std::string, 4>{"77", "t3", "t4", "t5"}));
    EXPECT_EQ(params->requestValue2, 9);
    EXPECT_EQ(params->segmentKind, 4);
    EXPECT_EQ(params->startOffset, 1000);
    EXPECT_EQ(params->mediaRate, 320000);
    EXPECT_FALSE(params->shortSearchForm);
    // The parameters hold a weak pointer, so being registered does not by itself keep the protocol
    // alive.
    EXPECT_EQ(params->callback.lock(), protocol);

    // The speed is passed on in units of 1024, so 102400 becomes 100, and goes by the first URL,
    // while the options go by the file id 1. StartFile comes last, after all settings are in
    // place.
    const std::vector<std::string> expected{std::string("AddDownloadFile(") + kP2pTestHashUpper + ",4000,1000)",
                                            std::string("SetFileHttpMode(") + kP2pTestUrl + ",100)",
                                            "SetFileProviderFlag(1,1)",
                                            "SetFileFocus(1,1)",
                                            "SetFileSearchFlag(1,0)",
                                            "SetFileRetryMode(1,1)",
                                            "SetFileLevel(1,3)",
                                            "SetFileVip(1,1)",
                                            "SetFilePureP2p(1,0)",
                                            "SetFileQuota(1,50,80)",
                                            "SetFileCallback(1,observer)",
                                            "SetFileText(1,song text)",
                                            "StartFile(1)"};
    EXPECT_EQ(Forwarded(), expected);
}

TEST_F(DownProtocolP2PTest, StartOffsetCountsOnlyBelowTheSize) {
    struct Case {
        std::int64_t size, offset, registered;
    };
    // An offset is kept when it lies from 0 up to, but not including, the size: 1000 of 4000
    // stays, while 4000 of 4000, 5000 and -5 become 0. With size 0 the size is unknown and the
    // offset is dropped too.
    for (const Case& c :
         {Case{4000, 5000, 0}, Case{4000, 1000, 1000}, Case{4000, 4000, 0}, Case{0, 1000, 0}, Case{4000, -5, 0}}) {
        SCOPED_TRACE(std::to_string(c.size) + " from " + std::to_string(c.offset));
        MakeProtocol();
        ASSERT_TRUE(Start(c.size, c.offset));
        EXPECT_EQ(manager_.LastParams()->startOffset, c.registered);
        task_->With([](engine::IDownProtocol& p) { p.Stop(nullptr); });
    }
    // The calls are not cleared between rounds, so this looks at all five starts at once.
    for (const std::string& call : manager_.Calls())
        EXPECT_FALSE(call.starts_with("SetFileHttpMode(")) << "no start speed was set";
}

TEST_F(DownProtocolP2PTest, RefusedRegistrationFailsTheStartAndConfiguresNothing) {
    manager_.SetAddResult(false);
    MakeProtocol();
    // A speed is set so that a start which went on after the refusal would show up as a
    // SetFileHttpMode call.
    protocol_->SetStartHttpSpeed(4096);
    EXPECT_FALSE(Start(1000, 0));
    EXPECT_EQ(Forwarded(),
              (std::vector<std::string>{std::string("AddDownloadFile(") + kP2pTestHashUpper + ",1000,0)"}));
}

TEST_F(DownProtocolP2PTest, SettersForwardOnlyWhileTheFileIsRegistered) {
    auto protocol = MakeProtocol();
    ASSERT_TRUE(Start(0, 0));
    manager_.ClearCalls();
    // Run twice, once registered and once stopped, so both states see the same setters with the
    // same values.
    const auto setAll = [&] {
        protocol->SetProviderFlag(false);
        protocol->SetFocus(false);
        protocol->SetSearchFlag(true);
        protocol->SetRetryMode(false);
        protocol->SetLevel(2);
        protocol->SetPureP2p(true);
        protocol->SetVip(false);
        protocol->SetQuota({1, 2});
        protocol->SetText("t");
        protocol->SetExtraOption(7);
        protocol->SetRate(64);
        // Leaves no call in either list: these options travel in the registration parameters, so a
        // change on a running file is not forwarded.
        protocol->SetFileOptions({});
        protocol->SetReadRange(10, 20);
        protocol->AddReadRange(30, 40);
        protocol->RemoveReadRange(30, -1);
        protocol->SetHttpSpeed(102400);
        // Whole units of 1024 are passed on, so 1023 becomes 0.
        protocol->SetHttpSpeed(1023);
        // A negative speed has to pass through as it is: dividing -1 by 1024 would truncate to 0
        // and look like the call before.
        protocol->SetHttpSpeed(-1);
    };
    setAll();
    const std::string url = kP2pTestUrl;
    EXPECT_EQ(Forwarded(),
              (std::vector<std::string>{
                  "SetFileProviderFlag(1,0)", "SetFileFocus(1,0)", "SetFileSearchFlag(1,1)", "SetFileRetryMode(1,0)",
                  "SetFileLevel(1,2)", "SetFilePureP2p(1,1)", "SetFileVip(1,0)", "SetFileQuota(1,1,2)",
                  "SetFileText(1,t)", "SetFileExtraOption(1,7)", "SetFileRate(1,64)", "SetReadRange(1,10,20)",
                  "AddReadRange(1,30,40)", "RemoveReadRange(1,30,-1)", "SetFileHttpMode(" + url + ",100)",
                  "SetFileHttpMode(" + url + ",0)", "SetFileHttpMode(" + url + ",-1)"}));

    protocol->Stop(nullptr);
    // Drops the calls made by the stop itself, so what follows comes from the setters alone.
    manager_.ClearCalls();
    setAll();
    // The HTTP mode goes by URL and reaches the stopped file; nothing goes by id.
    EXPECT_EQ(Forwarded(),
              (std::vector<std::string>{"SetFileHttpMode(" + url + ",100)", "SetFileHttpMode(" + url + ",0)",
                                        "SetFileHttpMode(" + url + ",-1)"}));
}

TEST_F(DownProtocolP2PTest, NewUrlsReplaceTheListAndReachARegisteredFile) {
    auto protocol = MakeProtocol();
    // An empty list makes the whole call void: neither the text nor the size 5 is taken over, as
    // the checks after the start show.
    protocol->SetUrls({}, "ignored", 5);
    protocol->SetUrls({"http://c.example/new.mp3"}, "c.example:10.0.0.3", 0);
    EXPECT_TRUE(Forwarded().empty());
    ASSERT_TRUE(Start(0, 0));
    EXPECT_EQ(manager_.LastParams()->urls, std::vector<std::string>{"http://c.example/new.mp3"});
    EXPECT_EQ(manager_.LastParams()->urlText, "c.example:10.0.0.3");
    EXPECT_EQ(manager_.LastParams()->fileSize, 0) << "an empty list brought no size either";

    manager_.ClearCalls();
    protocol->SetUrls({"http://d.example/d.mp3", "http://e.example/e.mp3"}, "d.example:10.0.0.4", 9000);
    // Size 0 sends no SetFileSize, while the empty text is still passed on with the URLs.
    protocol->SetUrls({"http://f.example/f.mp3"}, "", 0);
    // Goes to the first URL of the latest list, as 2048 / 1024 = 2, and not to the one the file
    // was registered with.
    protocol->SetHttpSpeed(2048);
    EXPECT_EQ(Forwarded(),
              (std::vector<std::string>{"SetDownloadUrls(1,http://d.example/d.mp3 http://e.example/e.mp3,"
                                        "d.example:10.0.0.4)",
                                        "SetFileSize(1,9000)", "SetDownloadUrls(1,http://f.example/f.mp3,)",
                                        "SetFileHttpMode(http://f.example/f.mp3,2)"}));
}

TEST_F(DownProtocolP2PTest, WholeFileServedInBlocksArrivesIntactAndFinishesOnce) {
    const std::string content = p2pTestBytes(100000, 1);
    plimo_p2p::TDownloadStatistics statistics;
    statistics.totals[0] = 100000;
    manager_.SetStatistics(statistics);
    MakeProtocol();
    ASSERT_TRUE(Start(0, 0));
    // The start gave no size, so this report is what makes finishing possible: the protocol now
    // knows that 100000 bytes are needed.
    manager_.FileInfo(1, static_cast<std::int64_t>(content.size()), 0);
    // Makes 98 blocks: 97 of 1024 bytes and a last one of 672, so a short final block is covered
    // as well.
    manager_.Serve(1, content, 0, 1024);
    ASSERT_TRUE(WaitForEvent(DownProtocolEventInfo::kFinished));
    // The first finish has been seen, but a second could still be on its way. Letting the manager
    // and then the pool run empty makes the event count below final.
    ASSERT_TRUE(manager_.WaitIdle());
    Drain();

    // Compared inside EXPECT_TRUE so that a mismatch does not print 100000 random bytes.
    EXPECT_TRUE(task_->Content() == content) << "the bytes differ";
    const auto events = task_->Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, DownProtocolEventInfo::kFileSize);
    EXPECT_EQ(events[0].value, 100000);
    EXPECT_EQ(events[1].type, DownProtocolEventInfo::kFinished);
    EXPECT_EQ(events[1].statName, "p2p_statistics");
    ASSERT_TRUE(events[1].statData);
    EXPECT_EQ(std::static_pointer_cast<plimo_p2p::TDownloadStatistics>(events[1].statData)->totals[0], 100000);
    const std::string url = kP2pTestUrl;
    // Requests are cleared before the statistics are read, and no StopFile follows: finishing does
    // not stop the file by itself.
    EXPECT_EQ(manager_.CallsFrom("ClearFileRequests"),
              (std::vector<std::string>{"ClearFileRequests(" + url + ")", "GetStatistics(" + url + ")"}));
}

TEST_F(DownProtocolP2PTest, ResumedFileFinishesWhenTheMissingPartArrives) {
    const std::string content = p2pTestBytes(10000, 2);
    manager_.SetStatistics(std::nullopt);
    MakeProtocol();
    ASSERT_TRUE(Start(10000, 4000));
    manager_.FileInfo(1, 10000, 4000);
    manager_.Serve(1, content, 4000, 1000);
    ASSERT_TRUE(WaitForEvent(DownProtocolEventInfo::kFinished));
    // The 4000 bytes before the start offset count as present, so 10000 - 4000 = 6000 received
    // bytes complete the file.
    EXPECT_EQ(task_->Written(), 6000);
    // The first 4000 bytes were not delivered and are zeros in the buffer, so just the tail is
    // compared.
    EXPECT_TRUE(task_->Content().substr(4000) == content.substr(4000));
    const auto finished = task_->EventsOf(DownProtocolEventInfo::kFinished);
    EXPECT_EQ(finished[0].statName, "") << "the manager had no statistics";
    EXPECT_FALSE(finished[0].statData);
}

TEST_F(DownProtocolP2PTest, UnsizedDownloadNeverFinishes) {
    const std::string content = p2pTestBytes(3000, 3);
    MakeProtocol();
    ASSERT_TRUE(Start(0, 0));
    manager_.Serve(1, content, 0, 1000);
    // No finish event can be waited for here, so the test waits for the bytes, then runs
    // everything empty before checking that no event came.
    ASSERT_TRUE(test::waitUntil([&] { return task_->Written() == 3000; }));
    ASSERT_TRUE(manager_.WaitIdle());
    Drain();
    EXPECT_TRUE(task_->Events().empty());
}

TEST_F(DownProtocolP2PTest, FileInfoKeepsTheFirstKnownSize) {
    struct Case {
        std::int64_t startSize;
        std::vector<std::int64_t> reported;
        std::int64_t kept;
    };
    // Each report raises a size event, even when it changes nothing, and the event carries the
    // kept size. A size from the start or from an earlier report wins; 0 counts as unknown, so
    // 6000 after 0 is accepted.
    for (const Case& c : {Case{0, {5000, 7000}, 5000}, Case{4000, {5000}, 4000}, Case{0, {0, 6000}, 6000}}) {
        SCOPED_TRACE(c.startSize);
        MakeProtocol();
        ASSERT_TRUE(Start(c.startSize, 0));
        // Each round registers anew with the same manager, so the id differs from round to round
        // and cannot be written as 1.
        for (const std::int64_t size : c.reported) manager_.FileInfo(manager_.LastId(), size, 0);
        ASSERT_TRUE(test::waitUntil(
            [&] { return task_->EventsOf(DownProtocolEventInfo::kFileSize).size() == c.reported.size(); }));
        EXPECT_EQ(task_->EventsOf(DownProtocolEventInfo::kFileSize).back().value, c.kept);
        task_->With([](engine::IDownProtocol& p) { p.Stop(nullptr); });
    }
}

TEST_F(DownProtocolP2PTest, BlocksOutsideTheFileAreDropped) {
    const std::string content = p2pTestBytes(2048, 4);
    MakeProtocol();
    ASSERT_TRUE(Start(2048, 0));
    manager_.Data(1, -1, "abc");
    // Begins inside the file but ends at 2000 + 100 = 2100, past 2048. The block is dropped whole
    // rather than cut to fit.
    manager_.Data(1, 2000, std::string(100, 'x'));
    manager_.Data(1, 0, "");
    manager_.Serve(1, content, 0, 1024);
    ASSERT_TRUE(WaitForEvent(DownProtocolEventInfo::kFinished));
    ASSERT_TRUE(manager_.WaitIdle());
    Drain();
    // Exactly the two served blocks of 1024. A bad block that had been let through would raise
    // this count or upset the finish.
    EXPECT_EQ(task_->Written(), 2048);
    EXPECT_TRUE(task_->Content() == content);
    EXPECT_EQ(task_->EventsOf(DownProtocolEventInfo::kFinished).size(), 1u);
}

TEST_F(DownProtocolP2PTest, FailureStopsTheFileAndReportsTheCode) {
    for (const bool withStatistics : {true, false}) {
        SCOPED_TRACE(withStatistics);
        manager_.SetStatistics(withStatistics ? std::optional(plimo_p2p::TDownloadStatistics{}) : std::nullopt);
        MakeProtocol();
        ASSERT_TRUE(Start(1000, 0));
        // Drops the registration calls, so the list at the end of the round holds the calls made
        // by the failure alone.
        manager_.ClearCalls();
        manager_.Fail(manager_.LastId(), plimo_p2p::kSearchTimeouts, true);
        ASSERT_TRUE(WaitForEvent(DownProtocolEventInfo::kP2pFailed));
        const auto failed = task_->EventsOf(DownProtocolEventInfo::kP2pFailed);
        EXPECT_EQ(failed[0].statName, "p2p_stat_fail");
        // The cast is unchecked. The event's statName tells which type statData holds: this one
        // under "p2p_stat_fail", plain download statistics under "p2p_statistics".
        const auto failure = std::static_pointer_cast<engine::P2PFailStatistics>(failed[0].statData);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, plimo_p2p::kSearchTimeouts);
        EXPECT_TRUE(failure->httpDead);
        EXPECT_EQ(failure->statistics != nullptr, withStatistics);
        const std::string url = kP2pTestUrl;
        // Statistics are read before the file is stopped. The list is checked as soon as the event
        // is seen, so the stop has to be forwarded before the event goes out.
        EXPECT_EQ(Forwarded(), (std::vector<std::string>{"ClearFileRequests(" + url + ")", "GetStatistics(" + url + ")",
                                                         "StopFile(" + url + ")"}));
    }
}

TEST_F(DownProtocolP2PTest, FailureAfterTheTaskDiedStillStopsTheFile) {
    auto protocol = MakeProtocol();
    ASSERT_TRUE(Start(1000, 0));
    // The protocol lives on through the fixture and the local pointer; just the receiver of its
    // events is gone.
    task_.reset();
    manager_.Fail(1, plimo_p2p::kNoPeerPossible, false);
    ASSERT_TRUE(test::waitUntil([&] { return !manager_.CallsFrom("StopFile").empty(); }));
    // Zero missed steps shows that the manager still reached the protocol, so the stop came from
    // handling the failure.
    EXPECT_EQ(manager_.MissedSteps(), 0);
}

TEST_F(DownProtocolP2PTest, CallbacksAfterTheProtocolWentDoNothing) {
    MakeProtocol();
    ASSERT_TRUE(Start(1000, 0));
    task_.reset();
    protocol_.reset();
    // Cleared after the protocol is gone, so calls made while it was torn down do not count
    // against the empty list below.
    manager_.ClearCalls();
    manager_.FileInfo(1, 1000, 0);
    manager_.Data(1, 0, "abc");
    manager_.Fail(1, plimo_p2p::kSearchesExhausted, false);
    ASSERT_TRUE(manager_.WaitIdle());
    // One miss for each of the three callbacks: the manager found no protocol to call.
    EXPECT_EQ(manager_.MissedSteps(), 3);
    EXPECT_TRUE(manager_.Calls().empty());
}

TEST_F(DownProtocolP2PTest, StopReportsStatisticsAndForgetsTheReceivedBytes) {
    const std::string content = p2pTestBytes(2048, 5);
    plimo_p2p::TDownloadStatistics statistics;
    statistics.newBlocks = 1;
    manager_.SetStatistics(statistics);
    MakeProtocol();
    ASSERT_TRUE(Start(2048, 0));
    manager_.Data(1, 0, content.substr(0, 1024));
    ASSERT_TRUE(test::waitUntil([&] { return task_->Written() == 1024; }));

    engine::DownProtocolStatistics record;
    task_->With([&](engine::IDownProtocol& p) { p.Stop(&record); });
    EXPECT_EQ(record.name, "p2p_statistics");
    ASSERT_TRUE(record.data);
    EXPECT_EQ(std::static_pointer_cast<plimo_p2p::TDownloadStatistics>(record.data)->newBlocks, 1);
    EXPECT_EQ(manager_.CallsFrom("StopFile"), std::vector<std::string>{std::string("StopFile(") + kP2pTestUrl + ")"});

    // Registered again, the file needs all of its bytes anew before it is done.
    ASSERT_TRUE(Start(2048, 0));
    // The second registration has id 2. Just the second half is sent, so this registration holds
    // 1024 of its 2048 bytes.
    manager_.Data(2, 1024, content.substr(1024));
    // The task's count runs across both registrations, 1024 + 1024 = 2048. Had the protocol kept
    // its own count over the stop, it would now report a finish.
    ASSERT_TRUE(test::waitUntil([&] { return task_->Written() == 2048; }));
    ASSERT_TRUE(manager_.WaitIdle());
    Drain();
    EXPECT_TRUE(task_->EventsOf(DownProtocolEventInfo::kFinished).empty());

    // Without statistics from the manager, Stop leaves the caller's record empty, name included.
    manager_.SetStatistics(std::nullopt);
    engine::DownProtocolStatistics none;
    task_->With([&](engine::IDownProtocol& p) { p.Stop(&none); });
    EXPECT_EQ(none.name, "");
    EXPECT_FALSE(none.data);
}

}  // namespace
