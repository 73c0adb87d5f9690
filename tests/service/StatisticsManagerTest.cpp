/*
 * Drives a StatisticsManager through key exchange, marking, send ticks, uploads and retries
 * against a loopback server that records each request. A test calls start(), waits for the key,
 * marks mails, moves the clock by a tick and then compares the recorded requests with the state of
 * the two mail boxes. Moving the clock makes work due, but answers land only while the main loop
 * runs, so nearly every check follows a runUntil. The server's scripts decide the answers and have
 * to be set before the request they are meant for.
 */
#include "service/statistics/StatisticsManager.h"

#include "foundation/LogFolder.h"
#include "foundation/crypto/Md5.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/log/LogAppender.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include "ConfigSamples.h"
#include "StatisticsServer.h"
#include "WaySamples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The wait after the first failed key exchange; the back-off test below pins it at 10 s.
constexpr std::int64_t kTenSeconds = StatisticsManager::kRetryRefreshKeyInterval;
const std::string kManagerGuid = "0f6c1d2e3a4b5c6d7e8f9a0b1c2d3e4f";
constexpr std::int64_t kManagerChannel = 1009;

// Reads the clock that the test moves. Between two advances it stands still, so a value read after
// a tick equals the time stamp of the batch that the tick sent.
std::int64_t managerNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(plat::wallClockNow().time_since_epoch()).count();
}

// Type 42 without the APM mark, which mark() files in mailBox() and which leaves for /collect.
std::shared_ptr<Mail> managerStatisticsMail(std::int64_t id) { return Mail::makeApmJsonMail(42, id, {{"n", id}}); }

// The maker does not set the APM mark. Without the call below this mail would be filed with the
// statistics mails instead of in apmMailBox().
std::shared_ptr<Mail> managerPerformanceMail(std::int64_t id) {
    auto mail = Mail::makeApmJsonMail(11, id, {{"type", 5500}, {"n", id}});
    mail->setIsApmMail(true);
    return mail;
}

// A manager on the manual clock, set up against the loopback statistics
// service with its own user state, hub and requester. The test runs the main
// loop and moves the clock: every advance of 1.5 s is one send tick.
class StatisticsManagerTest : public ::testing::Test {
protected:
    // The server is told the uuid that the manager is expected to work out for itself, the MD5 of
    // guid and machine ID. If the two differ, the server reports it under "problems". The
    // addresses come last because they contain the server's port.
    StatisticsManagerTest()
        : keyFile_("PLIMO_PUBLIC_KEY_FILE", keys_.publicKey().string()),
          server_(keys_, ApplicationInfo::appKey(),
                  plat::Value{{"uuid", md5(kManagerGuid + ApplicationInfo::machineID())},
                              {"appid", ApplicationInfo::appID()},
                              {"appVersion", ApplicationInfo::appVersion()},
                              {"channel", kManagerChannel},
                              {"systemName", ApplicationInfo::systemName()},
                              {"guid", kManagerGuid},
                              {"mid", ApplicationInfo::machineID()}}),
          addresses_({{"NetworkOptionCollectGenKey", server_.url("/keygen")},
                      {"NetworkOptionCollect", server_.url("/collect")},
                      {"NetworkOptionAPM", server_.url("/apm")}}) {}

    // A fatal assertion cannot stand in a constructor. Failing here skips the test body.
    void SetUp() override {
        ASSERT_TRUE(keys_.ok());
        ASSERT_NE(server_.port(), 0);
    }

    // Key exchanges answer from `keyScripts`, uploads from `uploadScripts`.
    void start(const plat::Array& keyScripts, const plat::Array& uploadScripts = {plat::Value{{"errcode", 0}}}) {
        // Scripts go in before the manager is set up, because initWithChannelID sends the first
        // key request by itself. One script alone answers every request of its kind; in a longer
        // list the last one goes on answering.
        server_.setKeyScripts(keyScripts);
        server_.setUploadScripts(uploadScripts);
        manager_->initWithChannelID(kManagerChannel, kManagerGuid, ApplicationInfo::publicKey(),
                                    ApplicationInfo::appID(), ApplicationInfo::appKey(), ApplicationInfo::machineID(),
                                    std::nullopt, {users_, hub_, requester_});
        // Returns once the request has reached the server. The answer may still be on its way, so
        // tests that need the key call waitForKey() next.
        ASSERT_TRUE(waitForRequests("/keygen", 1));
    }

    // Keeps the order of arrival, which lets tests address a request by its index.
    std::vector<plat::Value> requestsTo(const std::string& path) const {
        std::vector<plat::Value> found;
        for (const auto& request : server_.requests()) {
            if (request["path"] == plat::Value(path)) found.push_back(request);
        }
        return found;
    }
    // Takes in both /collect and /apm, so the index of an upload shows how the two boxes took
    // turns.
    std::vector<plat::Value> uploads() const {
        std::vector<plat::Value> found;
        for (const auto& request : server_.requests()) {
            if (request["path"] != plat::Value("/keygen")) found.push_back(request);
        }
        return found;
    }
    bool waitForRequests(const std::string& path, std::size_t count) {
        return runUntil([&] { return requestsTo(path).size() >= count; });
    }
    // The limit is real waiting time for the server's answers; the manual clock does not move
    // meanwhile.
    bool runUntil(const std::function<bool()>& predicate) {
        return plat::RunLoop::main().runUntil(predicate, test::scaled(30s));
    }
    bool waitForKey() {
        // refreshTime() is 0 until an exchange succeeds and stays set afterwards. This therefore
        // waits for the first key only; a renewal has to be compared with the earlier time.
        return runUntil([&] { return manager_->refreshTime() != 0; });
    }
    // One send tick, then the loop runs until the upload count reaches `uploadsAfter`.
    bool tick(std::size_t uploadsAfter) {
        clock_.advance(StatisticsManager::kSendInterval);
        // uploads() counts from the start of the test, so the caller passes the running total and
        // not the number that this tick adds.
        return runUntil([&] { return uploads().size() >= uploadsAfter; });
    }
    void expectKeyFreshFor14340Seconds(bool refreshSucceeds);
    // Ticks that must send nothing: the loop runs each one through.
    void quietTicks(int count) {
        const std::size_t before = uploads().size();
        for (int i = 0; i < count; ++i) {
            clock_.advance(StatisticsManager::kSendInterval);
            plat::RunLoop::main().runOnce();
        }
        EXPECT_EQ(uploads().size(), before);
    }

    // Members are built in this order and destroyed in reverse. The clock is in place before
    // anything that reads the time, the keys exist before the server that uses them, and the
    // reference to the manager is dropped before the users, hub and requester it was given.
    test::ManualClockScope clock_;
    const test::StatisticsKeyPair keys_;
    const test::ScopedEnv keyFile_;
    test::StatisticsServer server_;
    const test::ScopedServerConfig addresses_;
    const test::ScopedAckEntity ways_;
    const test::TempDir userFolder_;
    UserManager users_{userFolder_ / "User"};
    AppNotifyCenter hub_{{}};
    const std::shared_ptr<ZQRequesterStrategyManager> requester_ = ZQRequesterStrategyManager::create();
    const std::shared_ptr<StatisticsManager> manager_ = StatisticsManager::create();
};

}  // namespace

TEST_F(StatisticsManagerTest, TicksAlternateBetweenTheBoxesAndSendOnlyStatisticsEveryTick) {
    start({plat::Value{{"kind", "ok"}}});
    ASSERT_TRUE(waitForKey());
    // A batch holds at most 32 mails, so 40 in each box leave as 32 and then 8. Four ticks empty
    // both boxes in turn.
    for (std::int64_t id = 0; id < 40; ++id) {
        manager_->mark(managerStatisticsMail(id));
        manager_->mark(managerPerformanceMail(id));
    }
    for (std::size_t n = 1; n <= 4; ++n) ASSERT_TRUE(tick(n)) << n;
    quietTicks(2);

    // The fourth batch came from the performance box, so the statistics box is next and its three
    // mails leave together. After that the turn is with the performance box again. It has nothing,
    // and mail 103 leaves in the same tick instead of waiting for another.
    for (std::int64_t id = 100; id < 103; ++id) manager_->mark(managerStatisticsMail(id));
    ASSERT_TRUE(tick(5));
    manager_->mark(managerStatisticsMail(103));
    ASSERT_TRUE(tick(6)) << "the performance box is asked first and is empty";

    const auto sent = uploads();
    const std::pair<const char*, std::size_t> expected[] = {{"/collect", 32}, {"/apm", 32},    {"/collect", 8},
                                                            {"/apm", 8},      {"/collect", 3}, {"/collect", 1}};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i]["problems"], plat::Value(plat::Array{})) << sent[i];
        EXPECT_EQ(sent[i]["path"], plat::Value(expected[i].first)) << i;
        EXPECT_EQ(sent[i]["mails"].size(), expected[i].second) << i;
    }
    EXPECT_EQ(sent[1]["mails"][0]["content"]["type"], plat::Value(5500));
    // A counter falls when the answer is handled, which is later than the moment the server
    // records the request. Hence the wait after the last tick.
    ASSERT_TRUE(runUntil([&] {
        return manager_->mailBox()->mailCounter(42) == 0u && manager_->apmMailBox()->mailCounter(11) == 0u;
    })) << "every batch was confirmed";
}

// A player with nothing to report must not wake for it: the tick runs only
// while a batch could leave, and what is marked meanwhile still leaves in one.
TEST_F(StatisticsManagerTest, TheSendTickRunsOnlyWhileABatchCouldLeave) {
    start({plat::Value{{"kind", "ok"}}});
    ASSERT_TRUE(waitForKey());
    EXPECT_FALSE(manager_->isSendTickArmed()) << "nothing queued";
    quietTicks(3);
    EXPECT_FALSE(manager_->isSendTickArmed());

    manager_->mark(managerStatisticsMail(1));
    EXPECT_TRUE(manager_->isSendTickArmed());
    // Half an interval passes without a tick, so the second mail joins the first in the queue
    // before the next one comes.
    clock_.advance(StatisticsManager::kSendInterval / 2);
    manager_->mark(managerStatisticsMail(2));
    ASSERT_TRUE(tick(1));
    EXPECT_EQ(uploads()[0]["mails"].size(), 2u) << "marked within one tick, sent as one batch";
    // The tick stays armed until the answer has been handled, so the confirmation has to land
    // before the check below.
    ASSERT_TRUE(runUntil([&] { return manager_->mailBox()->mailCounter(42) == 0u; }));
    EXPECT_FALSE(manager_->isSendTickArmed()) << "confirmed: nothing waits";

    // Mails that cannot leave arm nothing until the network comes back.
    hub_.updateValue(plat::Value{{"status", 0}}, "network", HubValueKind::Network, true);
    manager_->mark(managerPerformanceMail(3));
    EXPECT_FALSE(manager_->isSendTickArmed());
    quietTicks(3);
    // The report alone arms the tick for the mail that is already waiting; no further mark is
    // needed.
    hub_.updateValue(plat::Value{{"status", 1}}, "network", HubValueKind::Network, true);
    EXPECT_TRUE(manager_->isSendTickArmed());
    ASSERT_TRUE(tick(2));
    EXPECT_EQ(uploads()[1]["path"], plat::Value("/apm"));
}

TEST_F(StatisticsManagerTest, NothingLeavesWithoutAFreshKeyAndMailsWait) {
    start({plat::Value{{"kind", "http503"}}});
    // Waits until the failure has been handled. The interval drops to 10 s at that moment.
    ASSERT_TRUE(runUntil([&] { return manager_->refreshKeyInterval() == kTenSeconds; }));
    // Either a successful exchange or a usable network report turns canSend() on, and neither has
    // come so far.
    EXPECT_FALSE(manager_->canSend());
    for (std::int64_t id = 0; id < 5; ++id) manager_->mark(managerStatisticsMail(id));
    quietTicks(3);

    // A usable network alone is not enough: no key has been exchanged.
    hub_.updateValue(plat::Value{{"status", 1}}, "network", HubValueKind::Network, true);
    EXPECT_TRUE(manager_->canSend());
    manager_->mark(managerPerformanceMail(0));
    // The six quiet ticks take 9 s together, less than the 10 s until the next key exchange is
    // due.
    quietTicks(3);
    EXPECT_EQ(manager_->mailBox()->bufferMailsSize(), 5u);
    EXPECT_EQ(manager_->apmMailBox()->bufferMailsSize(), 1u);

    // The rows run on from the usable report above: the first three each flip canSend(), and the
    // last, which is not a dictionary, leaves it off.
    const struct {
        plat::Value report;
        bool usable;
    } reports[] = {{plat::Value{{"status", 0}}, false},
                   {plat::Value{{"status", 2}}, true},
                   {plat::Value{{"status", -1}}, false},
                   {plat::Value("status 1"), false}};
    for (const auto& r : reports) {
        hub_.updateValue(r.report, "network", HubValueKind::Network, true);
        EXPECT_EQ(manager_->canSend(), r.usable) << r.report;
    }
}

// An exchange at 10:00:00 keeps the key fresh until 13:59:00, unless the
// refresh at 12:00:00 succeeds and moves that.
void StatisticsManagerTest::expectKeyFreshFor14340Seconds(bool refreshSucceeds) {
    // The third script also answers each later exchange, and it fails. Only the second exchange
    // can therefore move the end of the key's life.
    start({plat::Value{{"kind", "ok"}}, plat::Value{{"kind", refreshSucceeds ? "ok" : "status0"}},
           plat::Value{{"kind", "status0"}}});
    ASSERT_TRUE(waitForKey());
    const std::int64_t exchangedAt = manager_->refreshTime();

    clock_.advance(StatisticsManager::kRefreshKeyInterval);
    ASSERT_TRUE(waitForRequests("/keygen", 2));
    // The two outcomes show in different places: a success moves refreshTime(), while a failure
    // leaves it alone and shortens the interval to the retry wait.
    ASSERT_TRUE(runUntil([&] {
        return refreshSucceeds ? manager_->refreshTime() > exchangedAt
                               : manager_->refreshKeyInterval() == StatisticsManager::kRetryRefreshKeyInterval;
    }));
    const std::int64_t freshFrom = manager_->refreshTime();
    EXPECT_EQ(freshFrom, refreshSucceeds ? exchangedAt + StatisticsManager::kRefreshKeyInterval : exchangedAt);

    // A tick in the last second of the key, then the first second after it.
    clock_.advance(static_cast<double>(freshFrom + StatisticsManager::kKeyLifetime - 1 - managerNow()) -
                   StatisticsManager::kSendInterval);
    // The clock is now one send interval before the last fresh second. For a key of 10:00:00 that
    // is 13:58:57.5, and the tick below brings it to 13:58:59.
    manager_->mark(managerStatisticsMail(1));
    ASSERT_TRUE(tick(1)) << "sent in the key's last second";

    // The key is now exactly 14340 s old and no longer fresh: the end of its life is not part of
    // it.
    clock_.advance(1);
    manager_->mark(managerStatisticsMail(2));
    quietTicks(3);
    // The first mail has left this buffer with its batch; the one counted here was marked after
    // the end.
    EXPECT_EQ(manager_->mailBox()->mailsBuffer().size(), 1u) << "nothing leaves under a stale key";
}

TEST_F(StatisticsManagerTest, AKeyIsFreshFor14340Seconds) { expectKeyFreshFor14340Seconds(false); }

// The exchange at 12:00:00 starts the count again, so the end moves from 13:59:00 to 15:59:00.
TEST_F(StatisticsManagerTest, ASuccessfulRefreshMovesTheKeysEnd) { expectKeyFreshFor14340Seconds(true); }

TEST_F(StatisticsManagerTest, FailedExchangesBackOffFromTenSecondsToTenMinutesUntilOneSucceeds) {
    // Each wait differs from the one before, so the loop sees each failure
    // land; 320 s doubled is held at 600.
    const std::int64_t backOff[] = {10, 20, 40, 80, 160, 320, 600};
    // Seven failures give the seven waits of the table, and the eighth exchange succeeds.
    plat::Array scripts(std::size(backOff), plat::Value{{"kind", "http503"}});
    scripts.push_back(plat::Value{{"kind", "ok"}});
    start(scripts);
    // start() has already seen the first request arrive.
    std::size_t exchanges = 1;
    for (const std::int64_t interval : backOff) {
        ASSERT_TRUE(runUntil([&] { return manager_->refreshKeyInterval() == interval; })) << interval;
        // Stops one second short of the wait, then runs the loop for a moment of real time so that
        // a request sent too early would reach the server and be counted.
        clock_.advance(static_cast<double>(interval - 1));
        plat::RunLoop::main().runUntil([] { return false; }, 100ms);
        EXPECT_EQ(requestsTo("/keygen").size(), exchanges) << "asked again before " << interval << " s";
        // The last second makes the exchange due. Its answer sets the interval that the next round
        // waits for.
        clock_.advance(1);
        ASSERT_TRUE(waitForRequests("/keygen", ++exchanges)) << interval;
    }
    ASSERT_TRUE(waitForKey());
    // A success goes straight back to the regular interval, without stepping down through the
    // shorter waits. It also turns canSend() on, although no network report has come in this test.
    EXPECT_EQ(manager_->refreshKeyInterval(), StatisticsManager::kRefreshKeyInterval);
    EXPECT_TRUE(manager_->canSend());
}

TEST_F(StatisticsManagerTest, WithoutAKeyAddressNothingIsAskedSentOrLogged) {
    // Replaces the fixture's addresses with a set that lacks NetworkOptionCollectGenKey. It has to
    // stand before the set-up call, which is made directly here because start() would wait for a
    // /keygen request that never comes.
    const test::ScopedServerConfig noKeyAddress(
        {{"NetworkOptionCollect", server_.url("/collect")}, {"NetworkOptionAPM", server_.url("/apm")}});
    const test::TempDir logs;
    auto& appender = applog::LogAppender::shared();
    ASSERT_TRUE(appender.open(logs.path(), "plimo"));
    appender.setLevel(applog::LogLevel::Info);
    manager_->initWithChannelID(kManagerChannel, kManagerGuid, ApplicationInfo::publicKey(), ApplicationInfo::appID(),
                                ApplicationInfo::appKey(), ApplicationInfo::machineID(), std::nullopt,
                                {users_, hub_, requester_});
    // With a usable network and a mail waiting, the missing key is what holds the upload back.
    hub_.updateValue(plat::Value{{"status", 1}}, "network", HubValueKind::Network, true);
    manager_->mark(managerStatisticsMail(1));
    // Moves on by the longest retry wait six times, so an exchange planned with any back-off would
    // fall due.
    for (int wait = 0; wait < 6; ++wait) {
        clock_.advance(static_cast<double>(StatisticsManager::kLongestRetryRefreshKeyInterval));
        plat::RunLoop::main().runUntil([] { return false; }, 50ms);
    }
    quietTicks(3);
    // Closed before the folder is read, so that the log is complete. The appender is shared by the
    // whole process.
    appender.close();

    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(manager_->refreshTime(), 0);
    const std::string log = test::readLogFolder(logs.path());
    EXPECT_EQ(log.find("[E]"), std::string::npos) << log;
    EXPECT_EQ(log.find("key exchange"), std::string::npos) << log;
}

TEST_F(StatisticsManagerTest, UploadAnswersFileTheBatchAndRenewTheKey) {
    // A dropped connection may be tried again on a fresh one: every attempt drops.
    start({plat::Value{{"kind", "ok"}}}, {plat::Value{{"kind", "drop"}}});
    ASSERT_TRUE(waitForKey());
    const MailBox& box = *manager_->mailBox();

    // Not answered: the batch waits under its time stamp, still counted.
    manager_->mark(managerStatisticsMail(1));
    // Taken before the tick, to show that an unanswered upload does not lower the counter.
    const std::uint64_t counted = *box.mailCounter(42);
    ASSERT_TRUE(tick(1));
    const std::int64_t firstStamp = managerNow();
    ASSERT_TRUE(runUntil([&] { return box.retryBuffer().contains(firstStamp); }));
    EXPECT_EQ(box.mailCounter(42), counted);
    EXPECT_TRUE(uploads()[0]["fields"]["t2"].isAbsent()) << "a new batch has no earlier time stamp";

    // It leaves again as a retry carrying its first time stamp, and is confirmed.
    server_.setUploadScripts({plat::Value{{"errcode", 0}}});
    // The clock is moved directly instead of through tick(), because the dropped upload may have
    // been recorded more than once and the total is not known here. The state of the box tells
    // when the retry is done.
    clock_.advance(StatisticsManager::kSendInterval);
    ASSERT_TRUE(runUntil([&] { return box.retryBuffer().empty() && box.mailCounter(42) == 0u; }));
    const plat::Value retry = uploads().back();
    // Time stamps on the wire are the local ones less this delta, in `_t` as well as in `t2`.
    const std::int64_t delta = manager_->protocol()->timeDelta();
    EXPECT_EQ(retry["fields"]["t2"], plat::Value(std::to_string(firstStamp - delta)));
    EXPECT_EQ(retry["fields"]["_t"], plat::Value(std::to_string(managerNow() - delta)));
    EXPECT_EQ(retry["mails"].size(), 1u);

    // 1202: kept under its time stamp, and a key exchange starts at once.
    server_.setUploadScripts({plat::Value{{"errcode", 1202}}, plat::Value{{"errcode", 1301}}});
    manager_->mark(managerStatisticsMail(2));
    // Both counts are taken afresh, since the dropped attempts make the number of uploads so far
    // uncertain.
    const std::size_t exchanges = requestsTo("/keygen").size();
    const std::size_t sent = uploads().size();
    ASSERT_TRUE(tick(sent + 1));
    const std::int64_t thirdStamp = managerNow();
    // The clock has not moved since the tick, so this exchange comes from the 1202 answer and not
    // from the refresh interval.
    ASSERT_TRUE(waitForRequests("/keygen", exchanges + 1));
    ASSERT_TRUE(runUntil([&] { return box.retryBuffer().contains(thirdStamp); }));
    EXPECT_EQ(manager_->refreshTime(), thirdStamp);

    // 1301 for its retry: discarded, and nothing stays counted.
    ASSERT_TRUE(tick(sent + 2));
    // The renewed key may have moved the time delta: only the field is checked.
    EXPECT_FALSE(uploads().back()["fields"]["t2"].isAbsent()) << uploads().back();
    // The box ends as it does after a confirmation: the retry entry is gone and the counter is
    // back at zero, though the batch was given up.
    ASSERT_TRUE(runUntil([&] { return box.retryBuffer().empty() && box.mailCounter(42) == 0u; }));
    EXPECT_TRUE(box.isEmpty());
}

TEST_F(StatisticsManagerTest, ABatchRefusedOnOneWayAndConfirmedOnTheNextIsRetriedWithT2) {
    // The local-DNS way goes to 127.0.0.3, where nothing listens; the plain way answers.
    const test::ScopedAckEntity twoWays({.localDns = {test::wayListItem("127.0.0.1", {"127.0.0.3"})}});
    start({plat::Value{{"kind", "ok"}}});
    ASSERT_TRUE(waitForKey());
    // Forget that the plain way worked.
    ASSERT_TRUE(test::forgetWaysOnceStored(*requester_, "127.0.0.1"));
    const MailBox& box = *manager_->mailBox();

    manager_->mark(managerStatisticsMail(1));
    ASSERT_TRUE(tick(1));
    const std::int64_t stamp = managerNow();
    // Kept for a retry by the refused way, then confirmed by the plain one.
    ASSERT_TRUE(runUntil([&] { return box.mailCounter(42) == 0u; }));
    // The confirmation lowers the counter but leaves the entry that the refused way filed, which
    // is why the same mails leave once more on the next tick.
    ASSERT_TRUE(box.retryBuffer().contains(stamp));

    ASSERT_TRUE(tick(2));
    const auto sent = uploads();
    EXPECT_EQ(sent[1]["fields"]["t2"], plat::Value(std::to_string(stamp - manager_->protocol()->timeDelta())));
    EXPECT_EQ(sent[1]["mails"], sent[0]["mails"]);
    ASSERT_TRUE(runUntil([&] { return box.retryBuffer().empty(); }));
}

TEST_F(StatisticsManagerTest, SilenceKeepsTheBatchForARetry) {
    // The first upload gets no answer at all, the second is confirmed.
    start({plat::Value{{"kind", "ok"}}}, {plat::Value{{"kind", "silence"}}, plat::Value{{"errcode", 0}}});
    ASSERT_TRUE(waitForKey());
    // Shortened so that the unanswered request gives up soon.
    manager_->protocol()->setRequestTimeout(1);
    manager_->mark(managerPerformanceMail(1));
    ASSERT_TRUE(tick(1));
    const std::int64_t stamp = managerNow();
    const MailBox& box = *manager_->apmMailBox();
    ASSERT_TRUE(runUntil([&] { return box.retryBuffer().contains(stamp); }));
    // A retry goes to the address of its own box, so a performance batch is sent to /apm again.
    ASSERT_TRUE(tick(2));
    EXPECT_EQ(uploads()[1]["path"], plat::Value("/apm"));
    ASSERT_TRUE(runUntil([&] { return box.isEmpty() && box.mailCounter(11) == 0u; }));
}

TEST_F(StatisticsManagerTest, TheUuidIsTheMd5OfGuidAndMachineId) {
    start({plat::Value{{"kind", "ok"}}});
    // Python computes the digest independently. The fixture's own md5() is also used for the
    // server's uuid, and comparing with that would not show an error in md5() itself.
    const char* script =
        "import hashlib, sys; print(hashlib.md5((sys.argv[1] + sys.argv[2]).encode()).hexdigest(), end='')";
    const auto oracle = test::runProcess({"python3", "-c", script, kManagerGuid, ApplicationInfo::machineID()});
    ASSERT_EQ(oracle.exitCode, 0);
    EXPECT_EQ(manager_->protocol()->info().uuid, oracle.output);
    EXPECT_EQ(manager_->protocol()->info().keyGenURL, server_.url("/keygen"));
    EXPECT_EQ(manager_->protocol()->info().postApmURL, server_.url("/apm"));
    ASSERT_TRUE(waitForKey());
    EXPECT_EQ(requestsTo("/keygen")[0]["problems"], plat::Value(plat::Array{})) << "the service found its uuid";
}

TEST_F(StatisticsManagerTest, MailsCarryTheReportedVipTypeAndComeFromAnyThread) {
    start({plat::Value{{"kind", "ok"}}});
    // The second argument says that the user is not a VIP, the third gives type 3. The mails carry
    // the reported 3, while userMsg() of the performance box gives 0 for a user who is not a VIP.
    users_.userChange(4242, false, 3, "qq", "phone", "secret", 2, 0, 1700000000);
    EXPECT_EQ(manager_->userID(), 4242);
    EXPECT_EQ(manager_->vipType(), 3);
    EXPECT_EQ(plat::Value(manager_->apmMailBox()->userMsg())["vip_type"], plat::Value(0)) << "not a VIP";
    EXPECT_EQ(plat::Value(manager_->apmMailBox()->userMsg())["uid"], plat::Value(4242));

    const auto statistics = managerStatisticsMail(1);
    // join() ensures that mark() has returned. The box is still empty then, because the main loop
    // has not yet run.
    std::thread([&] { manager_->mark(statistics); }).join();
    EXPECT_TRUE(manager_->mailBox()->isEmpty()) << "filed on the main queue, not on the caller's thread";
    ASSERT_TRUE(runUntil([&] { return !manager_->mailBox()->isEmpty(); }));
    // The user fields are set on the marked object itself when it is filed, so the caller's
    // pointer shows them.
    EXPECT_EQ(statistics->userID(), 4242u);
    EXPECT_EQ(statistics->vipType(), 3u);
}
