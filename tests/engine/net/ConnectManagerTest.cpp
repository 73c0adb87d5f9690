/*
 * Drives the choice among several source URLs as failures come in. A manager holds one group per
 * URL, with an entry for each hinted address or a single entry without one. AddConnectId ties a
 * request id to an entry, and failures reported under that id count on the entry and on a total
 * over all entries. The total sets the wait answered to the caller and the back-off window, and a
 * failure of the current group can make another one current. In the entry states checked here 0 is
 * usable, 1 is spared or delivering, and 2 is used up.
 */
#include "engine/net/url/ConnectManager.h"

#include "engine/net/common/TickCount.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using communicate::ConnectManager;

const std::string kUrlA = "http://a.example/f";
const std::string kUrlB = "http://b.example/f";
const std::string kUrlC = "http://c.example/f";

// The two kinds are counted apart and have different limits: two HTTP failures use up an entry
// without a hint, while its connection failures may reach the limit given to the constructor.
enum class FailKind { Http, Connect };

// The first three fields say what fails; the others are expected right after it: the answer to the
// report, the failed entry's state, the URL then current, and the window, which is 60 ms for each
// unit of the answer (5 gives 300, 30 gives 1800).
struct UrlReport {
    FailKind kind;
    std::string url;
    std::string address;
    std::int64_t answer;
    std::int32_t state;
    std::string currentUrl;
    std::int64_t windowMs;
};

// `value` is the request time-out: with 0 each failure has its full cost, with 3000 the next one
// is spared. The connection limit is no part of a scenario; the runner fixes it at 7.
struct UrlScenario {
    const char* name;
    std::vector<std::string> urls;
    std::string hints;
    std::int32_t value;
    bool proxy;
    std::vector<UrlReport> reports;
};

// Each report goes to a fresh id on its entry, as a new request would.
void RunUrlScenario(const UrlScenario& scenario) {
    test::ManualClockScope clock;
    ConnectManager manager(scenario.urls, scenario.hints, 7);
    // Set once per scenario, so at most one failure in it is spared.
    manager.SetRequestTimeout(scenario.value);
    manager.SetProxyFlag(scenario.proxy);
    std::int64_t id = 100;
    for (std::size_t i = 0; i < scenario.reports.size(); ++i) {
        const UrlReport& report = scenario.reports[i];
        SCOPED_TRACE(std::string(scenario.name) + ", report " + std::to_string(i + 1));
        // The counts belong to the entry and not to the id, so two HTTP reports on one URL under
        // ids 101 and 102 still reach state 2.
        manager.AddConnectId(report.url, report.address, ++id);
        const std::int64_t answer =
            report.kind == FailKind::Http ? manager.ReportFail(id) : manager.ReportConnectFail(id);
        EXPECT_EQ(answer, report.answer);
        EXPECT_EQ(manager.FindById(id)->state, report.state);
        EXPECT_EQ(manager.GetBackoffWindow(), report.windowMs);
        // Start and window go together: a spared failure leaves both at 0.
        EXPECT_EQ(manager.GetBackoffStart() != 0, report.windowMs != 0);
        EXPECT_EQ(manager.GetCurrentUrl().url, report.currentUrl);
    }
}

TEST(ConnectManagerTest, FailureSequences) {
    using enum FailKind;
    // A host, then its addresses separated by commas. The second colon belongs to the address's
    // port, so this gives a.example two entries.
    const std::string hintsA = "a.example:10.0.0.1:80,10.0.0.2:80";
    // In the long sequence the wait does not simply grow. Failures 1 to 5 answer 5 to 25 in steps
    // of 5, the sixth drops back to 5, the climb then runs to 30 at the eleventh, and the twelfth
    // drops to 10. The total runs over both URLs, while each has 6 connection failures and stays
    // below its limit of 7.
    const UrlScenario scenarios[] = {
        {"first failure rotates and backs off", {kUrlA, kUrlB}, "", 0, false, {{Http, kUrlA, "", 5, 0, kUrlB, 300}}},
        {"the wait climbs over the failures of all entries",
         {kUrlA, kUrlB},
         "",
         0,
         false,
         {{Connect, kUrlA, "", 5, 0, kUrlB, 300},
          {Connect, kUrlB, "", 10, 0, kUrlA, 600},
          {Connect, kUrlA, "", 15, 0, kUrlB, 900},
          {Connect, kUrlB, "", 20, 0, kUrlA, 1200},
          {Connect, kUrlA, "", 25, 0, kUrlB, 1500},
          {Connect, kUrlB, "", 5, 0, kUrlA, 300},
          {Connect, kUrlA, "", 10, 0, kUrlB, 600},
          {Connect, kUrlB, "", 15, 0, kUrlA, 900},
          {Connect, kUrlA, "", 20, 0, kUrlB, 1200},
          {Connect, kUrlB, "", 25, 0, kUrlA, 1500},
          {Connect, kUrlA, "", 30, 0, kUrlB, 1800},
          {Connect, kUrlB, "", 10, 0, kUrlA, 600}}},
        {"second HTTP failure uses an entry up",
         {kUrlA},
         "",
         0,
         false,
         {{Http, kUrlA, "", 5, 0, kUrlA, 300}, {Http, kUrlA, "", 10, 2, kUrlA, 600}}},
        {"a failure off the current group does not move",
         {kUrlA, kUrlB},
         "",
         0,
         false,
         {{Http, kUrlB, "", 5, 0, kUrlA, 300}}},
        {"a used-up group is skipped",
         {kUrlA, kUrlB, kUrlC},
         "",
         0,
         false,
         {{Http, kUrlB, "", 5, 0, kUrlA, 300},
          {Http, kUrlB, "", 10, 2, kUrlA, 600},
          {Http, kUrlA, "", 15, 0, kUrlC, 900}}},
        {"a time-out spares the first failure once",
         {kUrlA, kUrlB},
         "",
         3000,
         false,
         {{Http, kUrlA, "", 0, 1, kUrlB, 0},
          // A, spared, passes the search on; B answers first as usable.
          {Http, kUrlB, "", 10, 0, kUrlB, 600}}},
        {"a lone entry is spared back to usable", {kUrlA}, "", 3000, false, {{Http, kUrlA, "", 0, 0, kUrlA, 0}}},
        {"hinted addresses rotate inside their group",
         {kUrlA},
         hintsA,
         0,
         false,
         {{Http, kUrlA, "10.0.0.1:80", 5, 0, kUrlA, 300},
          {Connect, kUrlA, "10.0.0.2:80", 10, 0, kUrlA, 600},
          {Connect, kUrlA, "10.0.0.2:80", 15, 2, kUrlA, 900}}},
        {"under a proxy a failure skips hinted groups",
         {kUrlA, kUrlB, kUrlC},
         "b.example:10.0.0.3:80",
         0,
         true,
         {{Http, kUrlA, "", 5, 0, kUrlC, 300}}},
    };
    // The used-up case traced: two HTTP failures put B in state 2 but move nothing, since A is
    // current. When A fails, the search passes over B and stops at C, and the answer is 15 for the
    // third failure overall.
    for (const UrlScenario& scenario : scenarios) RunUrlScenario(scenario);
}

TEST(ConnectManagerTest, SparedGroupsOnlyMakeTheFirstCurrent) {
    test::ManualClockScope clock;
    ConnectManager manager({kUrlA, kUrlB, kUrlC}, "", 7);
    std::int64_t id = 0;
    for (const std::string& url : {kUrlA, kUrlB, kUrlC}) {
        // Sparing lasts for one failure, so it is armed again before each report.
        manager.SetRequestTimeout(3000);
        manager.AddConnectId(url, "", ++id);
        // A spared failure costs no wait but is still added to the total, which is why the fourth
        // report below answers 4 x 5 = 20.
        EXPECT_EQ(manager.ReportFail(id), 0);
        EXPECT_EQ(manager.FindById(id)->state, 1);
    }
    // C was still usable while its own failure searched.
    EXPECT_EQ(manager.GetCurrentUrl().url, kUrlC);
    // Now every group answers "spared": the first after C in ring order wins.
    EXPECT_EQ(manager.ReportConnectFail(id), 20);
    EXPECT_EQ(manager.GetCurrentUrl().url, kUrlA);
    // Spared is not used up, so the manager still has somewhere to go.
    EXPECT_FALSE(manager.IsAllFailed());
}

TEST(ConnectManagerTest, ConnectionFailureLimits) {
    struct Case {
        std::int32_t limit;
        std::string hints;
        std::int32_t failuresToUseUp;
    };
    // The constructor's limit holds for entries without an address; a hinted one is given up after
    // 2 connection failures even with a limit of 7.
    const Case cases[] = {{7, "", 7}, {14, "", 14}, {7, "a.example:10.0.0.1:80", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + " hints '" + c.hints + "'");
        test::ManualClockScope clock;
        ConnectManager manager({kUrlA}, c.hints, c.limit);
        const std::string address = c.hints.empty() ? "" : "10.0.0.1:80";
        manager.AddConnectId(kUrlA, address, 1);
        for (std::int32_t i = 1; i <= c.failuresToUseUp; ++i) {
            // Checked before each report, so an entry given up too early fails here and one given
            // up too late fails below.
            EXPECT_EQ(manager.FindById(1)->state, 0) << "before failure " << i;
            manager.ReportConnectFail(1);
        }
        EXPECT_EQ(manager.FindById(1)->state, 2);
        EXPECT_EQ(manager.FindById(1)->connectFailures, c.failuresToUseUp);
        EXPECT_TRUE(manager.IsAllFailed());
    }
}

TEST(ConnectManagerTest, CurrentUrlCarriesAddressAndValue) {
    ConnectManager manager({kUrlA, kUrlB}, "a.example:10.0.0.1:80,10.0.0.2:80", 7);
    manager.SetRequestTimeout(2500);
    const ConnectManager::CurrentUrl current = manager.GetCurrentUrl();
    EXPECT_EQ(current.url, kUrlA);
    EXPECT_EQ(current.address, "10.0.0.1:80");
    EXPECT_EQ(current.value, 2500);

    // The flag changes the choice without any failure: the next query leaves A, whose entries both
    // have addresses, for B.
    manager.SetProxyFlag(true);
    EXPECT_FALSE(manager.IsAllFailed()) << "B has no address";
    const ConnectManager::CurrentUrl plain = manager.GetCurrentUrl();
    EXPECT_EQ(plain.url, kUrlB) << "a proxy cannot use a resolved address";
    EXPECT_EQ(plain.address, "");
}

TEST(ConnectManagerTest, AllHintedUnderProxyCountsAsFailed) {
    // The hints name one host; both URLs live on it.
    ConnectManager manager({kUrlA, "http://a.example/g"}, "a.example:10.0.0.1:80", 7);
    EXPECT_FALSE(manager.IsAllFailed());
    // Entries with an address do not count under a proxy. Here there are no others, so switching
    // the flag is enough to make everything count as failed.
    manager.SetProxyFlag(true);
    EXPECT_TRUE(manager.IsAllFailed());
    EXPECT_EQ(manager.GetCurrentUrl().url, kUrlA) << "nowhere better to move to";
}

TEST(ConnectManagerTest, AnotherEntryIsOneThatIsCountedAndNotUsedUp) {
    test::ManualClockScope clock;
    ConnectManager manager({kUrlA, kUrlB}, "a.example:10.0.0.1:80,10.0.0.2:80", 7);
    // The pair passed in names the entry to leave out, so two addresses of one URL are
    // alternatives to each other.
    EXPECT_TRUE(manager.HasOtherEntry(kUrlA, "10.0.0.1:80")) << "A's second address";
    EXPECT_TRUE(manager.HasOtherEntry(kUrlB, "")) << "either address of A";

    manager.SetProxyFlag(true);
    EXPECT_FALSE(manager.HasOtherEntry(kUrlB, "")) << "a proxy cannot use A's addresses";
    EXPECT_TRUE(manager.HasOtherEntry(kUrlA, "10.0.0.1:80"));

    manager.AddConnectId(kUrlB, "", 1);
    // Seven reports meet the limit of 7 exactly and put B in state 2.
    for (int i = 0; i < 7; ++i) manager.ReportConnectFail(1);
    EXPECT_FALSE(manager.HasOtherEntry(kUrlA, "10.0.0.1:80")) << "B is used up";

    EXPECT_FALSE(ConnectManager({kUrlA}, "", 7).HasOtherEntry(kUrlA, ""));
}

TEST(ConnectManagerTest, WithoutUrls) {
    ConnectManager manager({}, "", 7);
    manager.SetRequestTimeout(3000);
    const ConnectManager::CurrentUrl current = manager.GetCurrentUrl();
    EXPECT_EQ(current.url, "");
    EXPECT_EQ(current.address, "");
    EXPECT_EQ(current.value, 0);
    EXPECT_FALSE(manager.HasEntries());
    EXPECT_TRUE(manager.IsAllFailed());
    EXPECT_EQ(manager.ReportFail(1), -1);
    EXPECT_FALSE(manager.FindById(1));
}

TEST(ConnectManagerTest, UnknownIdChangesNothing) {
    test::ManualClockScope clock;
    ConnectManager manager({kUrlA, kUrlB}, "", 7);
    manager.AddConnectId(kUrlA, "", 1);
    // -1 marks an id that was not registered; 0 could not serve, as it is the answer to a spared
    // failure.
    EXPECT_EQ(manager.ReportFail(2), -1);
    EXPECT_EQ(manager.ReportConnectFail(2), -1);
    manager.SetErrorCode(2, 5);
    EXPECT_EQ(manager.FindById(1)->httpFailures, 0);
    EXPECT_EQ(manager.FindById(1)->lastError, 0);
    EXPECT_EQ(manager.GetCurrentUrl().url, kUrlA);
    EXPECT_EQ(manager.GetBackoffStart(), 0u);
}

TEST(ConnectManagerTest, ChangeIsReportedOnceInALifetime) {
    test::ManualClockScope clock;
    ConnectManager manager({kUrlA, kUrlB, kUrlC}, "", 7);
    std::vector<std::string> changes;
    manager.SetChangeCallback([&changes](const std::string& oldUrl, const std::string& oldAddress,
                                         const std::string& newUrl, const std::string& newAddress) {
        changes.push_back(oldUrl + "|" + oldAddress + ">" + newUrl + "|" + newAddress);
    });
    manager.AddConnectId(kUrlA, "", 1);
    manager.AddConnectId(kUrlB, "", 2);
    // The move from A to B is the one that gets reported. B's failure on the next line moves on to
    // C, and the callback stays silent.
    manager.ReportFail(1);
    manager.ReportFail(2);
    manager.ResetAll();
    manager.AddConnectId(kUrlC, "", 3);
    manager.ReportFail(3);
    EXPECT_EQ(manager.GetCurrentUrl().url, kUrlA);
    EXPECT_EQ(changes, std::vector<std::string>{kUrlA + "|>" + kUrlB + "|"});
}

TEST(ConnectManagerTest, BackoffWindowFollowsTheClock) {
    test::ManualClockScope clock;
    ConnectManager manager({kUrlA, kUrlB}, "", 7);
    manager.AddConnectId(kUrlA, "", 1);
    EXPECT_FALSE(manager.IsInBackoff());
    EXPECT_EQ(manager.ReportFail(1), 5);
    EXPECT_EQ(manager.GetBackoffStart(), common::GetTickCount());
    EXPECT_TRUE(manager.IsInBackoff());
    // An answer of 5 means 300 ms: at 299 the window is open, at 300 it is closed, so its end is
    // exclusive.
    clock.clock().advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(manager.IsInBackoff());
    clock.clock().advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(manager.IsInBackoff());

    EXPECT_EQ(manager.ReportFail(1), 10);
    EXPECT_TRUE(manager.IsInBackoff());
    // Success on B ends the window that A's failure opened, since the window belongs to the
    // manager and not to an entry.
    manager.SetUrlState(kUrlB, "", 1);
    EXPECT_FALSE(manager.IsInBackoff()) << "data arriving ends the window";
    EXPECT_EQ(manager.GetBackoffWindow(), 0);
}

TEST(ConnectManagerTest, WindowStartingAtTickZeroStillCounts) {
    test::ManualClockScope clock;
    const std::uint32_t now = common::GetTickCount();
    // The 32-bit tick count is moved on by 2^32 minus its present value, which wraps it to exactly
    // 0.
    clock.clock().advance(std::chrono::milliseconds(0x1'0000'0000LL - now));
    ASSERT_EQ(common::GetTickCount(), 0u);
    ConnectManager manager({kUrlA}, "", 7);
    manager.AddConnectId(kUrlA, "", 1);
    manager.ReportFail(1);
    EXPECT_EQ(manager.GetBackoffStart(), 1u) << "0 would mean no window";
    clock.clock().advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(manager.IsInBackoff());
    // The end is counted from the stored start: the clock now stands at tick 301, and 301 - 1 =
    // 300 closes the window.
    clock.clock().advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(manager.IsInBackoff());
}

TEST(ConnectManagerTest, ResetAllMakesEveryEntryFresh) {
    test::ManualClockScope clock;
    ConnectManager manager({kUrlA, kUrlB}, "", 7);
    manager.AddConnectId(kUrlA, "", 1);
    manager.SetEntryTrail(kUrlA, "", "a.example@10.0.0.1,");
    manager.SetErrorCode(1, 8);
    // Two HTTP failures use the entry up, so the reset also has to bring it back to usable.
    manager.ReportFail(1);
    manager.ReportFail(1);
    ASSERT_EQ(manager.FindById(1)->state, 2);
    manager.ResetAll();
    EXPECT_FALSE(manager.FindById(1)) << "ids cleared";
    EXPECT_EQ(manager.GetBackoffStart(), 0u);
    manager.AddConnectId(kUrlA, "", 2);
    const auto entry = manager.FindById(2);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->state, 0);
    EXPECT_EQ(entry->lastError, 0);
    EXPECT_EQ(entry->trail, "");
    EXPECT_EQ(entry->httpFailures, 0);
    // With the earlier two failures still in the total, this one would answer 15.
    EXPECT_EQ(manager.ReportFail(2), 5) << "the total starts again from 0";
}

TEST(ConnectManagerTest, EntryBookkeepingMatchesEveryPair) {
    test::ManualClockScope clock;
    // The same URL twice makes two groups; both entries match one pair.
    ConnectManager manager({kUrlA, kUrlA}, "", 7);
    manager.AddConnectId(kUrlA, "", 7);
    // An id whose pair matches no entry is not stored, so a lookup by it comes back empty.
    manager.AddConnectId(kUrlA, "other", 8);
    EXPECT_EQ(manager.FindById(7)->group, 0u) << "the first group that holds it";
    EXPECT_FALSE(manager.FindById(8)) << "no entry with that address";
    manager.ReportConnectFail(7);
    manager.ReportFail(7);
    EXPECT_EQ(manager.FindById(7)->connectFailures, 1);
    manager.ClearFailures(kUrlA, "");
    EXPECT_EQ(manager.FindById(7)->connectFailures, 0);
    EXPECT_EQ(manager.FindById(7)->httpFailures, 0);
    manager.SetEntryTrail(kUrlA, "", "x@1,");
    EXPECT_EQ(manager.FindById(7)->trail, "x@1,");
}

TEST(ConnectManagerTest, UrlStatistics) {
    ConnectManager manager({"http://a/x", "http://b/y", "ftp://c/z", "http://d/w"}, "", 7);
    // The last argument of SetUrlState is a result, 1 for success and 0 for failure, and not the
    // entry state with the same number: c, set to 0, gets a record, while d, left untouched, gets
    // none.
    manager.SetUrlState("http://a/x", "", 1);
    // Trails end in a comma. The statistics drop it and join the entries with semicolons, passing
    // over c, which has no trail.
    manager.SetEntryTrail("http://a/x", "", "a@1.2.3.4,");
    manager.SetUrlState("http://b/y", "", 0);
    manager.SetEntryTrail("http://b/y", "", "b@5.6.7.8,");
    manager.AddConnectId("http://b/y", "", 9);
    manager.SetErrorCode(9, 8);
    manager.SetUrlState("ftp://c/z", "", 0);
    // Maps stored error codes to reported ones, with values that show the function was applied:
    // b's 8 comes out as 13, while the 0 of a and c stays 0.
    const auto reportCode = [](std::int32_t code) { return code == 0 ? 0 : code == 8 ? 13 : 2; };

    const ConnectManager::UrlStatistics statistics = manager.CollectUrlStatistics(reportCode);
    EXPECT_EQ(statistics.usedUrls, "http://a/x");
    EXPECT_EQ(statistics.connections, "a@1.2.3.4;b@5.6.7.8");
    EXPECT_EQ(statistics.hostResults, "a,1;b,0") << "no host in a URL that is not HTTP";
    ASSERT_EQ(statistics.records.size(), 3u) << "the usable entry is left out";
    const std::pair<std::string, std::int32_t> expected[] = {{"a@1.2.3.4", 0}, {"b@5.6.7.8", 13}, {"", 0}};
    const char* urls[] = {"http://a/x", "http://b/y", "ftp://c/z"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(statistics.records[i].url, urls[i]);
        EXPECT_EQ(statistics.records[i].connections, expected[i].first);
        EXPECT_EQ(statistics.records[i].code, expected[i].second);
    }
}

TEST(ConnectManagerTest, EmptyStatisticsStayEmpty) {
    // A fresh entry has neither a success nor a failure to its name, so nothing is listed for it.
    const ConnectManager manager({kUrlA}, "", 7);
    const auto statistics = manager.CollectUrlStatistics([](std::int32_t code) { return code; });
    EXPECT_EQ(statistics.usedUrls, "");
    EXPECT_EQ(statistics.connections, "");
    EXPECT_EQ(statistics.hostResults, "");
    EXPECT_TRUE(statistics.records.empty());
}

TEST(ConnectManagerTest, ReportsFromSeveralThreadsAreAllCounted) {
    test::ManualClockScope clock;
    // A limit far above the 500 reports keeps both entries from being used up while the threads
    // run.
    ConnectManager manager({kUrlA, kUrlB}, "", 1'000'000);
    manager.AddConnectId(kUrlA, "", 1);
    manager.AddConnectId(kUrlB, "", 2);
    constexpr int kReports = 500;
    const auto reporter = [&manager](std::int64_t id) {
        for (int i = 0; i < kReports; ++i) {
            // Each thread counts on its own entry, but the total, the current URL and the window
            // are shared; the two queries read them while the other thread changes them.
            manager.ReportConnectFail(id);
            manager.GetCurrentUrl();
            manager.IsInBackoff();
        }
    };
    std::thread first(reporter, 1);
    std::thread second(reporter, 2);
    first.join();
    second.join();
    EXPECT_EQ(manager.FindById(1)->connectFailures, kReports);
    EXPECT_EQ(manager.FindById(2)->connectFailures, kReports);
}

}  // namespace
