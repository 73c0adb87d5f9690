/*
 * Checks how TServerGroup turns server lists into groups, records failures and successes, and
 * chooses servers from them. SetList fills a group's host balance or its levels, Report updates
 * one history word and may move the current index, and Pick, Select and NextIndex read the result.
 * Index 0 means the host balance and levels count from 1, in the history as well as in calls. Most
 * checks run from tables whose steps are replayed in order on a new TServerGroup, with groups
 * rendered as text for comparison. The map from server type to group key is shared by the whole
 * process, so a test that changes it must restore it.
 */
#include "engine/net/server/TServerGroup.h"

#include "engine/net/dns/DNS.h"
#include "engine/net/server/ServerTypeKey.h"

#include "support/Wait.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using communicate::detail::THostEntry;
using communicate::detail::THostGroup;
using communicate::detail::TServerGroup;

// Fills history index 0 while a group has levels but no host balance; reports on that index leave
// it as it is.
constexpr std::uint32_t kUnusedWord = THostGroup::kUnused;
// A report shifts the word right by one, and a failure also sets 0x40000000. From 0, one failure
// gives 0x40000000 and a second gives 0x60000000; a success after that gives 0x30000000. The
// newest report is therefore in the highest of these bits.
constexpr std::uint32_t kOneFailure = 0x40000000;
constexpr std::uint32_t kTwoFailureWord = 0x60000000;
// Server type 44 is served by group 18.
constexpr std::int32_t kType44 = 44;

// An empty level renders as an empty string, so a group without servers comes out as " / ".
std::string RenderServerLevel(const std::vector<THostEntry>& level) {
    std::string text;
    for (const THostEntry& entry : level) {
        if (!text.empty()) text += ",";
        text += entry.host + ":" + std::to_string(entry.port);
    }
    return text;
}

// "balance / level|level", or "none" without a group.
std::string RenderServerGroup(const std::optional<THostGroup>& group) {
    if (!group) return "none";
    std::string levels;
    for (const auto& level : group->levels) levels += (levels.empty() ? "" : "|") + RenderServerLevel(level);
    return RenderServerLevel(group->hostBalance) + " / " + levels;
}

// The dash stands for no server, which keeps that result apart from any host and port.
std::string RenderPicked(const std::optional<THostEntry>& entry) {
    return entry ? entry->host + ":" + std::to_string(entry->port) : "-";
}

std::string RenderSelected(const std::vector<THostEntry>& entries) { return RenderServerLevel(entries); }

// A list given to SetList, or a report.
struct ServerGroupStep {
    bool report = false;
    // The list for SetList, or the answering address for a report. An empty address reports a
    // failure.
    std::string text;
    // Passed to SetList: 1 replaces the levels, 0 sets the host balance from the first level of
    // the text.
    std::int32_t flag = 0;
    // Where the report belongs, with -1 for the group's current index. List steps do not use it.
    std::int32_t index = 0;
};

ServerGroupStep List(std::string text, std::int32_t flag) { return {false, std::move(text), flag, 0}; }
ServerGroupStep Fail(std::int32_t index) { return {true, "", 0, index}; }
ServerGroupStep Answer(std::string address, std::int32_t index) { return {true, std::move(address), 0, index}; }

struct ServerGroupPick {
    std::int32_t seed;
    std::int32_t index;
    std::string expected;
};

// The steps run first, then layout, history and current are compared with the group they leave,
// and the picks are made last. An empty picks list checks the group alone.
struct ServerGroupCase {
    std::string name;
    std::vector<ServerGroupStep> steps;
    std::string layout;
    std::vector<std::uint32_t> history;
    std::int32_t current;
    std::vector<ServerGroupPick> picks;
};

// The check accepts host-balance host "h" answering from 10.0.0.8 only.
bool TableAddressCheck(const std::string& host, const std::string& address) {
    return host == "h" && address == "10.0.0.8";
}

// Two failures in a row on the current index move it to the next one in use, wrapping past the end
// and skipping an unused index 0. In "two-failures-move" it goes from 1 to 2; with one level and a
// host balance it goes from 1 to 0. With nowhere else to go it stays, until a balance list arrives
// and takes over. Pick takes the seed modulo the level's size, so seed 3 on two servers gives the
// second. An index beyond the levels falls back to the host balance, or to the first level if
// there is none.
const std::vector<ServerGroupCase> kServerGroupCases = {
    {"levels-from-flag-1",
     {List(";18:a:1,b:2", 1)},
     " / a:1,b:2",
     {kUnusedWord, 0},
     1,
     {{0, -1, "a:1"}, {1, -1, "b:2"}, {3, 1, "b:2"}, {0, 0, "a:1"}, {-1, 1, "b:2"}}},
    {"balance-from-flag-0",
     {List(";18:a:1,b:2", 0)},
     "a:1,b:2 / ",
     {0},
     0,
     {{1, 0, "b:2"}, {0, 3, "a:1"}, {1, -1, "b:2"}}},
    {"flag-0-takes-the-first-level-only", {List(";18:a:1|b:2", 0)}, "a:1 / ", {0}, 0, {}},
    {"port-zero-clears-the-levels",
     {List(";18:x:1", 1), List(";18:a:0", 1)},
     " / ",
     {},
     0,
     {{0, -1, "-"}, {0, 1, "-"}, {0, 0, "-"}}},
    {"bad-entries-are-skipped", {List(";18:a:0,b:-3,c,:5,d:7,e:99999999999,f:", 1)}, " / d:7", {kUnusedWord, 0}, 1, {}},
    {"a-level-without-entries-is-left-out",
     {List(";18:a:1|b:0|c:2", 1)},
     " / a:1|c:2",
     {kUnusedWord, 0, 0},
     1,
     {{0, 2, "c:2"}, {0, 3, "a:1"}, {0, 9, "a:1"}}},
    {"bad-segments-are-skipped",
     {List(";;18;18:;-1:q:1;abc:q:2;2147483648:q:3;18:a:1;", 1)},
     " / a:1",
     {kUnusedWord, 0},
     1,
     {}},
    {"balance-stays-when-levels-arrive",
     {List(";18:h:9", 0), List(";18:a:1|b:2", 1)},
     "h:9 / a:1|b:2",
     {0, 0, 0},
     1,
     {{0, 0, "h:9"}, {0, -1, "a:1"}, {0, 5, "h:9"}}},
    {"balance-after-levels-keeps-a-working-current",
     {List(";18:a:1", 1), List(";18:h:9", 0)},
     "h:9 / a:1",
     {0, 0},
     1,
     {}},
    {"balance-takes-over-a-failing-last-level",
     {List(";18:a:1", 1), Fail(-1), Fail(-1), List(";18:h:9", 0)},
     "h:9 / a:1",
     {0, kTwoFailureWord},
     0,
     {{0, -1, "h:9"}}},
    {"clearing-levels-keeps-the-balance",
     {List(";18:h:9", 0), List(";18:a:1", 1), List(";18:a:0", 1)},
     "h:9 / ",
     {0},
     0,
     {}},
    {"an-empty-balance-list-leaves-levels-alone",
     {List(";18:a:1", 1), List(";18:x:0", 0)},
     " / a:1",
     {kUnusedWord, 0},
     1,
     {}},
    {"one-failure-does-not-move",
     {List(";18:a:1|b:2", 1), Fail(-1)},
     " / a:1|b:2",
     {kUnusedWord, kOneFailure, 0},
     1,
     {}},
    {"two-failures-move",
     {List(";18:a:1|b:2", 1), Fail(-1), Fail(-1)},
     " / a:1|b:2",
     {kUnusedWord, kTwoFailureWord, 0},
     2,
     {{0, -1, "b:2"}}},
    {"a-success-is-found-by-host",
     {List(";18:a:1|b:2", 1), Fail(1), Fail(1), Answer("a", 2)},
     " / a:1|b:2",
     {kUnusedWord, 0x30000000, 0},
     2,
     {}},
    {"an-unknown-address-is-a-success-at-the-index",
     {List(";18:a:1|b:2", 1), Fail(2), Answer("zzz", 2)},
     " / a:1|b:2",
     {kUnusedWord, 0, 0x20000000},
     1,
     {}},
    {"all-failing-moves-to-the-next-in-use",
     {List(";18:a:1|b:2", 1), Fail(1), Fail(1), Fail(2), Fail(2)},
     " / a:1|b:2",
     {kUnusedWord, kTwoFailureWord, kTwoFailureWord},
     1,
     {}},
    {"failing-level-hands-over-to-balance",
     {List(";18:h:9", 0), List(";18:a:1", 1), Fail(-1), Fail(-1)},
     "h:9 / a:1",
     {0, kTwoFailureWord},
     0,
     {{0, -1, "h:9"}}},
    {"balance-answer-recognised-by-address",
     {List(";18:h:9", 0), List(";18:10.0.0.8:1", 1), Fail(0), Answer("10.0.0.8", 0)},
     "h:9 / 10.0.0.8:1",
     {0x20000000, 0},
     1,
     {}},
    {"unrecognised-balance-answer-goes-to-its-level",
     {List(";18:g:9", 0), List(";18:10.0.0.8:1", 1), Fail(0), Answer("10.0.0.8", 0)},
     "g:9 / 10.0.0.8:1",
     {kOneFailure, 0},
     1,
     {}},
    {"reports-on-unused-indexes-record-nothing",
     {List(";18:a:1", 1), Fail(0), Fail(0), Fail(5)},
     " / a:1",
     {kUnusedWord, 0},
     1,
     {}},
    {"one-history-word-keeps-index-0",
     {List(";18:h:9", 0), Fail(-1), Fail(-1)},
     "h:9 / ",
     {kTwoFailureWord},
     0,
     {{0, -1, "h:9"}}},
};

TEST(ServerGroupTest, ListsReportsAndPicks) {
    for (const ServerGroupCase& c : kServerGroupCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own groups, so history and current index start afresh.
        TServerGroup groups(TableAddressCheck);
        for (const ServerGroupStep& step : c.steps) {
            if (step.report) {
                groups.Report(0, kType44, step.text, step.index);
            } else {
                EXPECT_TRUE(groups.SetList(step.text, step.flag)) << step.text;
            }
        }
        const std::optional<THostGroup> group = groups.Group(18);
        // Compared before the group is required to exist, so a missing group is shown as "none"
        // next to the expected layout.
        EXPECT_EQ(RenderServerGroup(group), c.layout);
        ASSERT_TRUE(group);
        EXPECT_EQ(group->key, 18);
        EXPECT_EQ(group->history, c.history);
        EXPECT_EQ(group->current, c.current);
        EXPECT_EQ(groups.CurrentIndex(kType44), c.current);
        for (const ServerGroupPick& pick : c.picks) {
            EXPECT_EQ(RenderPicked(groups.Pick(pick.seed, kType44, pick.index)), pick.expected)
                << "seed " << pick.seed << " index " << pick.index;
        }
    }
}

// A segment needs a key, a colon and some text to create its group. Servers that are all invalid,
// as in "7:a:0", still leave a group behind, only without servers.
TEST(ServerGroupTest, SkippedSegmentsNameNoGroupAndOthersStayAlone) {
    TServerGroup groups;
    ASSERT_TRUE(groups.SetList(";70:c:3", 1));
    ASSERT_TRUE(groups.SetList(";19:;18;7:a:0;0:z:5", 1));
    EXPECT_FALSE(groups.Group(19)) << "nothing after the colon";
    EXPECT_FALSE(groups.Group(18)) << "no colon";
    EXPECT_EQ(RenderServerGroup(groups.Group(7)), " / ") << "named, though without servers";
    EXPECT_EQ(RenderServerGroup(groups.Group(70)), " / c:3") << "a list leaves the groups it does not name";
    EXPECT_EQ(RenderPicked(groups.Pick(0, 81, -1)), "z:5") << "type 81 uses the ordinary key 0";
}

// Select returns one server per level, in the order to try them. Index 0 puts the host balance
// before the levels; a higher start goes round the levels only, so index 5 of three levels starts
// at (5 - 1) % 3 = 1, the second. A single level is followed by the host balance if there is one.
// A balance alone gives nothing at index 1, though Pick falls back to it for an index beyond the
// levels.
TEST(ServerGroupTest, SelectWalksTheLevels) {
    struct Case {
        std::string name;
        std::vector<ServerGroupStep> lists;
        std::int32_t seed;
        std::int32_t index;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"index-0-starts-with-balance", {List(";18:h:9", 0), List(";18:a:1|b:2|c:3", 1)}, 0, 0, "h:9,a:1,b:2,c:3"},
        {"wraps-from-the-start-level", {List(";18:h:9", 0), List(";18:a:1|b:2|c:3", 1)}, 0, 2, "b:2,c:3,a:1"},
        {"start-beyond-the-levels-wraps", {List(";18:a:1|b:2|c:3", 1)}, 0, 5, "b:2,c:3,a:1"},
        {"negative-is-current", {List(";18:h:9", 0), List(";18:a:1|b:2", 1)}, 0, -1, "a:1,b:2"},
        {"one-level-adds-balance", {List(";18:h:9,i:8", 0), List(";18:a:1,b:2", 1)}, 1, 1, "b:2,i:8"},
        {"one-level-without-balance", {List(";18:a:1", 1)}, 0, 1, "a:1"},
        {"balance-alone-at-index-0", {List(";18:h:9", 0)}, 0, 0, "h:9"},
        {"balance-alone-at-index-1", {List(";18:h:9", 0)}, 0, 1, ""},
        {"seed-picks-in-each-level", {List(";18:a:1,b:2|c:3,d:4,e:5", 1)}, 4, 1, "a:1,d:4"},
        {"no-servers", {List(";18:a:0", 1)}, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TServerGroup groups;
        for (const ServerGroupStep& step : c.lists) ASSERT_TRUE(groups.SetList(step.text, step.flag));
        EXPECT_EQ(RenderSelected(groups.Select(c.seed, kType44, c.index)), c.expected);
    }
}

TEST(ServerGroupTest, SelectAndReportWidenANegativeSeedWhilePickDoesNot) {
    TServerGroup groups;
    // Seven servers on the first level make the two widths of the seed choose differently; the
    // second level has one server, so the seed cannot matter there.
    ASSERT_TRUE(groups.SetList(";18:a:1,b:1,c:1,d:1,e:1,f:1,g:1|x:1", 1));
    // (2^32 - 1) mod 7 is 3; (2^64 - 1) mod 7 is 1.
    EXPECT_EQ(RenderPicked(groups.Pick(-1, kType44, 1)), "d:1");
    EXPECT_EQ(RenderSelected(groups.Select(-1, kType44, 1)), "b:1,x:1");
    // The failure puts a bit in the word at index 1, so that the success after it shows as a shift
    // to 0x20000000. A seed kept at 32 bits would compare "d" instead of "b", find no match and
    // leave 0x40000000 there.
    groups.Report(-1, kType44, "", 1);
    groups.Report(-1, kType44, "b", 2);
    EXPECT_EQ(groups.Group(18)->history, (std::vector<std::uint32_t>{kUnusedWord, 0x20000000, 0}))
        << "the walk found b on level 0, so the success landed on index 1";
}

// Count gives the number of host-balance servers if there are any, otherwise the number of levels
// and not of servers: "a:1,b:2|c:3" counts 2. NextIndex steps through the levels and wraps to 0
// with a host balance, or to 1 without one.
TEST(ServerGroupTest, CountAndNextIndex) {
    struct Case {
        std::string name;
        std::vector<ServerGroupStep> lists;
        std::int32_t count;
        std::vector<std::pair<std::int32_t, std::int32_t>> next;
    };
    const std::vector<Case> cases = {
        {"two-levels", {List(";18:a:1,b:2|c:3", 1)}, 2, {{0, 1}, {1, 2}, {2, 1}, {3, 1}, {-1, 1}}},
        {"balance-only", {List(";18:h:9,i:8,j:7", 0)}, 3, {{0, 0}, {1, 0}, {-1, 0}}},
        {"balance-and-a-level", {List(";18:h:9", 0), List(";18:a:1", 1)}, 1, {{0, 1}, {1, 0}, {2, 0}}},
        {"balance-and-two-levels", {List(";18:h:9", 0), List(";18:a:1|b:2", 1)}, 1, {{1, 2}, {2, 0}}},
        {"no-servers", {List(";18:a:0", 1)}, 0, {{0, 0}, {1, 0}, {-1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TServerGroup groups;
        for (const ServerGroupStep& step : c.lists) ASSERT_TRUE(groups.SetList(step.text, step.flag));
        EXPECT_EQ(groups.Count(kType44), c.count);
        for (const auto& [index, next] : c.next) EXPECT_EQ(groups.NextIndex(kType44, index), next) << index;
    }
}

// A count of -1 means that the type has no group, while a group without servers counts 0. The
// report must be dropped and not land in group 18, which is checked at the end.
TEST(ServerGroupTest, ATypeWithoutGroupGetsNothing) {
    TServerGroup groups;
    ASSERT_TRUE(groups.SetList(";18:a:1", 1));
    for (const std::int32_t type : {1000, 0, -5, 4}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(groups.Pick(0, type, -1));
        EXPECT_TRUE(groups.Select(0, type, 0).empty());
        EXPECT_EQ(groups.Count(type), -1);
        EXPECT_EQ(groups.CurrentIndex(type), -1);
        EXPECT_EQ(groups.NextIndex(type, 0), -1);
        groups.Report(0, type, "", -1);
    }
    EXPECT_EQ(groups.Group(18)->history, (std::vector<std::uint32_t>{kUnusedWord, 0}));
}

// Unlike a list whose servers are all invalid, which is accepted, empty text makes SetList return
// false and creates no group.
TEST(ServerGroupTest, EmptyTextIsRefused) {
    TServerGroup groups;
    EXPECT_FALSE(groups.SetList("", 1));
    EXPECT_FALSE(groups.Group(18));
}

TEST(ServerGroupTest, ServerTypesMapToGroupKeys) {
    // The values sit at the edges of the ranges: 179 has a key and 180 none, 505 has one and 506
    // none. Since 0 is a real key, as for type 81, a missing key has to be an empty optional and
    // not 0.
    const std::vector<std::pair<std::int32_t, std::optional<std::int32_t>>> cases = {
        {1, 2},
        {10, 29},
        {44, 18},
        {81, 0},
        {90, 32},
        {121, 18},
        {167, 58},
        {176, 28},
        {179, 0},
        {300, 70},
        {304, 10008},
        {501, 10006},
        {505, 10006},
        {550, 10007},
        {551, 10007},
        {600, 10008},
        {0, std::nullopt},
        {180, std::nullopt},
        {506, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& [type, key] : cases) EXPECT_EQ(TServerGroup::TypeKey(type), key) << type;
}

// The map is process-wide: what a test changes it puts back.
struct ServerType550Restore {
    // Runs on leaving the test, also when a failed ASSERT returns early. Type 44 needs no
    // restoring, because TypeKey goes on answering 18 for it.
    ~ServerType550Restore() { communicate::detail::SetServerTypeKey({550}, 10007); }
};

TEST(ServerGroupTest, SettingATypeKeyChangesOnlyTheMap) {
    const ServerType550Restore restore;
    communicate::detail::SetServerTypeKey({550, 44}, 18);
    EXPECT_EQ(TServerGroup::TypeKey(550), 18);
    EXPECT_EQ(TServerGroup::TypeKey(551), 10007) << "only the given types";
    EXPECT_EQ(TServerGroup::TypeKey(44), 18) << "the table wins for 1 to 179";
    // Setting 44 to 18 proves nothing, as that is its key anyway; with 70 it shows that the table
    // is preferred.
    communicate::detail::SetServerTypeKey({44}, 70);
    EXPECT_EQ(TServerGroup::TypeKey(44), 18);

    TServerGroup groups;
    ASSERT_TRUE(groups.SetList(";18:a:1", 1));
    EXPECT_EQ(RenderPicked(groups.Pick(0, 550, -1)), "a:1") << "the group lookup follows the map";
    // The same groups object now finds nothing for 550, so the key is looked up on each call and
    // not kept with the group.
    communicate::detail::SetServerTypeKey({550}, 10007);
    EXPECT_FALSE(groups.Pick(0, 550, -1));
}

// Types 600 and 304 both lead to key 10008. One failure from each adds up to two in a row,
// 0x60000000, just as if a single type had reported both.
TEST(ServerGroupTest, TypesShareAGroupThroughTheirKey) {
    TServerGroup groups;
    ASSERT_TRUE(groups.SetList(";10008:x:5;0:z:7", 1));
    EXPECT_EQ(RenderPicked(groups.Pick(0, 600, 1)), "x:5");
    EXPECT_EQ(RenderPicked(groups.Pick(0, 304, 1)), "x:5");
    groups.Report(0, 600, "", -1);
    groups.Report(0, 304, "", -1);
    EXPECT_EQ(groups.CurrentIndex(304), 1) << "one level: nowhere else to go";
    EXPECT_EQ(groups.Group(10008)->history, (std::vector<std::uint32_t>{kUnusedWord, kTwoFailureWord}))
        << "both types report into one history";
    EXPECT_EQ(RenderPicked(groups.Pick(0, 81, 1)), "z:7") << "key 0 is an ordinary key";
    EXPECT_EQ(RenderPicked(groups.Pick(0, 83, 1)), "z:7");
}

// The check the network gives: the resolver's cache holds this host with
// exactly this address, resolved within the minute.
TEST(ServerGroupTest, ABalanceAnswerIsRecognisedThroughTheResolverCache) {
    // The real system lookup, asked for IPv4 so that the answer can also be
    // written as a level's host.
    communicate::detail::DNS dns([](const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
        // The hints are const, so the family is changed in a copy.
        addrinfo v4 = *hints;
        v4.ai_family = AF_INET;
        return ::getaddrinfo(host, service, &v4, result);
    });
    // Holds a reference to the resolver, which is declared first and so outlives the groups.
    TServerGroup groups(
        [&dns](const std::string& host, const std::string& address) { return dns.IsRecentAddress(host, address); });
    ASSERT_TRUE(groups.SetList(";18:localhost:6610", 0));
    ASSERT_TRUE(groups.SetList(";18:127.0.0.1:6610", 1));
    // One failure on both indexes first: a success leaves an all-zero word at 0, so without them
    // it could not be seen which index received it.
    groups.Report(0, kType44, "", 0);
    groups.Report(0, kType44, "", 1);

    groups.Report(0, kType44, "127.0.0.1", 0);
    EXPECT_EQ(groups.Group(18)->history, (std::vector<std::uint32_t>{kOneFailure, 0x20000000}))
        << "not resolved yet: the answer is the level's server";

    std::atomic<bool> resolved{false};
    std::string answer;
    dns.AsyncDNS("localhost", SOCK_DGRAM, [&](const communicate::TInAddr& address) {
        // The text is written before the flag is set, and the test reads it only after seeing the
        // flag, so the two threads do not touch the string at once.
        answer = address.ToString();
        resolved = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return resolved.load(); })) << "localhost was not resolved";
    ASSERT_EQ(answer, "127.0.0.1");

    // The same report now shifts index 0 from 0x40000000 to 0x20000000 and leaves index 1 alone.
    groups.Report(0, kType44, "127.0.0.1", 0);
    EXPECT_EQ(groups.Group(18)->history, (std::vector<std::uint32_t>{0x20000000, 0x20000000}))
        << "resolved: the answer is the host-balance server's";
}

TEST(ServerGroupTest, ConcurrentListsReportsAndPicks) {
    TServerGroup groups([](const std::string& host, const std::string&) { return host == "h"; });
    // This host balance is set before the threads start, and lists with flag 1 do not remove it,
    // so a server can be found at all times.
    ASSERT_TRUE(groups.SetList(";18:h:9", 0));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&groups, &bad, t] {
            for (int i = 0; i < 500; ++i) {
                // Adding the thread number gives the four threads different jobs for the same i.
                // In the list job a thread's i is always odd or always even, so the switch between
                // one and two levels comes from different threads.
                switch ((t + i) % 4) {
                    case 0: groups.SetList(i % 2 ? ";18:a:1|b:2" : ";18:c:3", 1); break;
                    case 1: groups.Report(i, kType44, i % 3 ? "" : "a", -1); break;
                    case 2:
                        for (const THostEntry& entry : groups.Select(i, kType44, i % 3)) {
                            if (entry.host.empty() || entry.port <= 0) ++bad;
                        }
                        break;
                    default:
                        // Another thread may replace the levels between NextIndex and Pick, so
                        // Pick has to cope with an index that no longer exists.
                        if (!groups.Pick(i, kType44, groups.NextIndex(kType44, i % 3))) ++bad;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(bad, 0) << "the group always has servers";
    // Once the threads are joined, the current index must still point into the history, however
    // the lists and reports were mixed.
    const std::int32_t current = groups.CurrentIndex(kType44);
    EXPECT_GE(current, 0);
    EXPECT_LT(current, static_cast<std::int32_t>(groups.Group(18)->history.size()));
}

}  // namespace

namespace {

TEST(ServerGroupTest, HoldsAddressAnswersForLiteralsAndResolvedNamesOfTheTypeOnly) {
    TServerGroup groups(TableAddressCheck);
    ASSERT_TRUE(groups.SetList(";18:10.0.0.1:1|h:2;10008:10.0.0.2:3", 1));
    ASSERT_TRUE(groups.SetList(";18:10.0.0.5:1", 0));
    struct Case {
        std::int32_t type;
        const char* address;
        bool held;
    };
    const std::vector<Case> cases = {
        {kType44, "10.0.0.1", true},  {kType44, "10.0.0.5", true}, {kType44, "10.0.0.8", true},
        {kType44, "10.0.0.2", false}, {600, "10.0.0.2", true},     {600, "10.0.0.1", false},
        {kType44, "", false},         {1000, "10.0.0.1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(groups.HoldsAddress(c.type, c.address), c.held) << c.type << " " << c.address;
}

}  // namespace
