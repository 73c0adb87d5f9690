/*
 * Drives a DownloadSourceList through whole session lifetimes under a hand-moved clock and checks
 * which peers remain, in what order, and what the host and the trace were told. Sessions enter
 * through AddSource or AddCacheSource, are connected by the fixture helpers, and then move into
 * data state by StartDownloads or aside by Park. Ordinary and cache sessions live in separate
 * lists. Time passes just where a test advances the clock, so the expected retries and drops are
 * exact. Recorded host calls and trace lines pile up until a test clears or takes them, which is
 * why some tests do so between phases.
 */
#include "engine/net/common/TickCount.h"
#include "engine/p2p/source/DownloadSourceList.h"

#include "RecordingSessionHost.h"
#include "TraceLines.h"
#include "file/TickControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plimo_p2p::detail::DownloadSource;
using plimo_p2p::detail::DownloadSourceList;
using plimo_p2p::detail::TakenCounts;
using plimo_p2p::detail::TPeerInfo;
using plimo_p2p::detail::WaitingCounts;
using test::p2p::RecordingSessionHost;
using test::p2p::SessionPeer;
using Strings = std::vector<std::string>;

// A peer built with this value draws on the `first` quota of StartDownloads and ReplaceSlowSource.
// Peers built without a third argument draw on `second`.
constexpr std::uint8_t kFirst = 1;
constexpr std::uint8_t kSecond = 2;

// Shared base of the list tests: one list, one recording host, one trace capture and a clock that
// stands still until Advance. The helpers take sessions to a wanted state through the public
// calls, so a test can begin at the step it is about.
class DownloadSourceListTest : public ::testing::Test {
protected:
    // Moves away from tick 0 before any session exists, because a timer start of 0 means that no
    // timer is running.
    DownloadSourceListTest() { test::advanceTicks(clock_, 10000); }

    void Advance(std::uint32_t ms) { test::advanceTicks(clock_, ms); }
    /// Answers the connect of the connecting session `id` after `rtt` ms.
    DownloadSource& Connect(DownloadSource* session, std::uint32_t rtt, std::int64_t size = 100,
                            bool sizeUnknown = false) {
        EXPECT_NE(session, nullptr);
        // The reply tick lies `rtt` ms ahead of the clock, so a round trip is measured without
        // letting time pass for the other sessions. The peer's own port and address are handed
        // back because relayed peers take over the address of the reply, and the expected trace
        // lines print it.
        session->OnConnectReply(session->GetPeer().port, size, common::GetTickCount() + rtt, {},
                                session->GetPeer().addr);
        // `sizeUnknown` selects kConnectedSizeUnknown instead of kConnected. The tests that park a
        // session connect it this way first.
        session->SetConnected("song.mp3", sizeUnknown);
        return *session;
    }
    // Looks the session up by peer id, so callers need not know its place in the connecting list,
    // which sorting and removals change.
    DownloadSource& ConnectOrdinary(std::uint64_t id, std::uint32_t rtt) {
        return Connect(lists_.GetConnecting(lists_.FindConnecting(id)), rtt);
    }
    /// Adds connected sessions and moves them all into data state.
    void AddReceiving(const std::vector<TPeerInfo>& peers, bool cache = false) {
        // Each peer is added and connected before the next one. StartDownloads then moves them
        // together, walking from the end, so several peers arrive in data state in reverse: {10,
        // 11} becomes 11, 10.
        for (const TPeerInfo& peer : peers) {
            if (cache) {
                ASSERT_TRUE(lists_.AddCacheSource(peer));
                // A new cache source goes to the end of its list, so count - 1 is the one just
                // added.
                Connect(lists_.GetCacheConnecting(lists_.CountCacheConnecting() - 1), 50);
            } else {
                ASSERT_TRUE(lists_.AddSource(peer));
                ConnectOrdinary(peer.peerId, 50);
            }
        }
        // Quotas far above what the tests add, so no connected session stays behind for want of a
        // slot. They must be variables because StartDownloads writes the remaining slots back.
        // Sessions that an earlier step left connected are moved as well.
        std::int32_t total = 100, first = 100, second = 100, cacheQuota = 100;
        lists_.StartDownloads(total, first, second, cacheQuota);
    }
    // Returns the ids in list order, since the tests check positions as well as membership.
    std::vector<std::uint64_t> ConnectingIds() const {
        std::vector<std::uint64_t> ids;
        for (std::int32_t i = 0; i < lists_.CountConnecting(); ++i)
            ids.push_back(lists_.GetConnecting(i)->GetPeer().peerId);
        return ids;
    }
    std::vector<std::uint64_t> DataIds() const {
        std::vector<std::uint64_t> ids;
        for (std::int32_t i = 0; i < lists_.CountData(); ++i) ids.push_back(lists_.GetData(i)->GetPeer().peerId);
        return ids;
    }

    // Declared first, so the controlled clock exists before the list is built and is still there
    // while the list is destroyed.
    test::ManualClockScope clock_;
    test::TraceLines trace_;
    RecordingSessionHost host_;
    DownloadSourceList lists_;
};

// The limit is looked up by the number of data sessions: 8 retries with one, 6 with two, 4 with
// three or four, and 2 from five on. With none it is 0, which makes a session go at its first
// expiry. A wide peer reached by relay that has not delivered a byte gets 8 whatever the length.
TEST_F(DownloadSourceListTest, DataRetryLimitFollowsTheDataListLengthExceptForSilentWidePeers) {
    // `silentWide` and `wideDirect` differ just in the NAT type, 3 for relayed and 0 for direct,
    // so the two together show that the exception needs the relay.
    const DownloadSource plain(SessionPeer(7, 3)), silentWide(SessionPeer(test::p2p::kWidePeerId, 3)),
        wideDirect(SessionPeer(test::p2p::kWidePeerId, 0));
    DownloadSource wideWithByte(SessionPeer(test::p2p::kWidePeerId, 3));
    // A single received byte is enough to end the exception.
    wideWithByte.OnBlockData(1, 0, 0);
    // Indexed by the data list length, from 0 to 7.
    const std::int32_t byCount[] = {0, 8, 6, 4, 4, 2, 2, 2};
    for (std::size_t n = 0; n < std::size(byCount); ++n) {
        EXPECT_EQ(DownloadSourceList::DataRetryLimit(plain, n), byCount[n]) << n;
        EXPECT_EQ(DownloadSourceList::DataRetryLimit(wideDirect, n), byCount[n]) << n;
        EXPECT_EQ(DownloadSourceList::DataRetryLimit(wideWithByte, n), byCount[n]) << n;
        EXPECT_EQ(DownloadSourceList::DataRetryLimit(silentWide, n), 8) << n;
    }
}

// Direct peer 1 has two attempts and relayed peer 2 has three, 2500 ms apart. Peer 1 therefore
// goes at 5000 ms and peer 2 at 7500 ms, while connected peer 3 has no deadline.
TEST_F(DownloadSourceListTest, SweepDropsTimedOutConnectsWithTheirLineAndKeepsTheOthersInOrder) {
    ASSERT_TRUE(lists_.AddSource(SessionPeer(1, 0)));
    ASSERT_TRUE(lists_.AddSource(SessionPeer(2, 3)));
    ASSERT_TRUE(lists_.AddSource(SessionPeer(3, 0)));
    ConnectOrdinary(3, 40);
    // Sweeps at 0 and 2500 ms use up both attempts of peer 1 and two of the three of peer 2. The
    // clock stands at 5000 ms afterwards, ready for the sweep that drops peer 1.
    for (int sweep = 0; sweep < 2; ++sweep) {
        lists_.CheckTimeouts(host_, false);
        Advance(2500);
    }
    EXPECT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(host_.calls, (Strings{"connect 1", "callme 2", "connect 1", "callme 2"}));
    // Discards the lines of the first four attempts, so the next Take starts with the line of the
    // drop.
    trace_.Take();
    host_.calls.clear();

    lists_.CheckTimeouts(host_, false);
    EXPECT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(host_.calls, (Strings{"timeout", "release 1 1", "callme 2"}));
    // Just the front line is compared, because the third relayed attempt of peer 2 is traced in
    // the same sweep, after the drop of peer 1.
    EXPECT_EQ(trace_.Take().front(), "Peer(10.0.0.9:4000 1 NT:0) 连接超时。 ");
    Advance(2500);
    lists_.CheckTimeouts(host_, false);
    EXPECT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{3})) << "connected sessions wait for a slot";
    EXPECT_EQ(trace_.Take(), (Strings{"Peer(10.0.0.9:4000 2 NT:3) 连接超时。 "}));
    // Peer 3 is still in the connecting list and is refused as a duplicate, while peer 1 has left
    // it and is accepted.
    EXPECT_FALSE(lists_.AddSource(SessionPeer(3, 0)));
    EXPECT_TRUE(lists_.AddSource(SessionPeer(1, 0))) << "a dropped peer may come again";
}

// One session is placed in each of the four lists and marked to fail, so a single sweep reveals
// the order in which the lists are walked. The peer ids follow the expected order, 1 to 4.
TEST_F(DownloadSourceListTest, SweepGoesConnectingDataCacheConnectingCacheData) {
    AddReceiving({SessionPeer(2)});
    AddReceiving({SessionPeer(4)}, true);
    ASSERT_TRUE(lists_.AddSource(SessionPeer(1)));
    ASSERT_TRUE(lists_.AddCacheSource(SessionPeer(3)));
    // A size mismatch, like the exhausted mark below, makes the next timeout check give up at
    // once, so no time has to pass.
    lists_.GetConnecting(0)->SetSizeMismatch();
    lists_.GetCacheConnecting(0)->SetSizeMismatch();
    lists_.GetData(0)->SetExhausted();
    lists_.GetCacheData(0)->SetExhausted();

    lists_.CheckTimeouts(host_, true);
    // A dropped connecting session reports "timeout" before its release. A dropped data session is
    // just released.
    EXPECT_EQ(host_.calls, (Strings{"timeout", "release 1 1", "release 2 1", "timeout", "release 3 1", "release 4 1"}));
    EXPECT_EQ(trace_.Take(),
              (Strings{"Peer(10.0.0.9:4000 1 NT:0) 连接超时。 ", "Peer(10.0.0.9:4000 2) 数据请求超时。 ",
                       "Peer(10.0.0.9:4000 3 NT:0) 连接超时。 ", "Peer(10.0.0.9:4000 4) 数据请求超时。 "}));
    EXPECT_EQ(lists_.CountActive(), 0);
    EXPECT_EQ(lists_.CountCacheConnecting(), 0);
    EXPECT_EQ(lists_.CountCacheData(), 0);
}

// Releasing a session calls back into the host in the middle of the sweep. A lookup made there
// must not find a session already dropped, and the places of the remaining ones must not shift
// under the running loop.
TEST_F(DownloadSourceListTest, ALookupWhileTheSweepReleasesASessionSkipsTheDroppedOnes) {
    // The file may look its sessions up while it releases one.
    class LookingHost final : public RecordingSessionHost {
    public:
        explicit LookingHost(const DownloadSourceList& lists) : lists_(lists) {}
        void RemoveSessionRequests(DownloadSource& session, bool noCancel) override {
            // The base class records the call first. Each release then adds three lookup results
            // to `found`, for ids 1, 2 and 3.
            RecordingSessionHost::RemoveSessionRequests(session, noCancel);
            for (const std::uint64_t id : {1, 2, 3}) found.push_back(lists_.FindConnecting(id));
        }
        std::vector<std::int32_t> found;

    private:
        const DownloadSourceList& lists_;
    };
    LookingHost host(lists_);
    for (const std::uint64_t id : {1, 2, 3}) ASSERT_TRUE(lists_.AddSource(SessionPeer(id)));
    lists_.GetConnecting(0)->SetSizeMismatch();
    lists_.GetConnecting(1)->SetSizeMismatch();
    lists_.CheckTimeouts(host, false);
    // While peer 1 is released the lookups give -1, 1, 2. While peer 2 is released they give -1,
    // -1, 2. Peer 3 stays at index 2 both times and moves to the front after the sweep.
    EXPECT_EQ(host.found, (std::vector<std::int32_t>{-1, 1, 2, -1, -1, 2})) << "entries keep their place until the end";
    EXPECT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{3}));
}

// The first sweep finds no timer running and requests window A for each session before resuming
// it. The digit after the id in a resume entry is the flag given to CheckTimeouts, 1 for true and
// 0 for false.
TEST_F(DownloadSourceListTest, DataSessionsThatKeepGoingSendTheirPendingWindowWithTheSweepFlag) {
    AddReceiving({SessionPeer(10), SessionPeer(11)});
    lists_.CheckTimeouts(host_, true);
    ASSERT_EQ(DataIds(), (std::vector<std::uint64_t>{11, 10}));
    EXPECT_EQ(host_.calls, (Strings{"request 11 A", "resume 11 1", "request 10 A", "resume 10 1"}));
    host_.calls.clear();
    // 100 ms is well inside the first data interval of 2500 ms, so no request is due, yet the
    // pending windows are still offered.
    Advance(100);
    lists_.CheckTimeouts(host_, false);
    EXPECT_EQ(host_.calls, (Strings{"resume 11 0", "resume 10 0"})) << "timers running: only the pending window";
}

// The retry limit of cache data sessions comes from the length of the ordinary data list. That
// list is empty here, so plain peer 5 has a limit of 0 and goes in the first sweep without a
// request.
TEST_F(DownloadSourceListTest, ACacheDataSessionWithoutOrdinaryDataSessionsGoesAtItsFirstExpiry) {
    AddReceiving({SessionPeer(5, 0), SessionPeer(test::p2p::kWidePeerId, 3)}, true);
    ASSERT_EQ(lists_.CountCacheData(), 2);
    lists_.CheckTimeouts(host_, false);
    EXPECT_EQ(trace_.Take(), (Strings{"Peer(10.0.0.9:4000 5) 数据请求超时。 "}));
    ASSERT_EQ(lists_.CountCacheData(), 1);
    EXPECT_EQ(lists_.GetCacheData(0)->GetPeer().peerId, test::p2p::kWidePeerId)
        << "the silent wide peer gets 8 retries";
    // The first sweep sent request 1 and these seven send requests 2 to 8, at 800 to 5600 ms. The
    // limit of 8 is then used up, and the expiry at 6400 ms drops the session.
    for (int sweep = 0; sweep < 7; ++sweep) {
        Advance(800);
        lists_.CheckTimeouts(host_, false);
    }
    EXPECT_EQ(lists_.CountCacheData(), 1);
    Advance(800);
    lists_.CheckTimeouts(host_, false);
    EXPECT_EQ(lists_.CountCacheData(), 0);
}

// Peer 1 is in data state, 2 is connecting and 3 is parked. Each of these places blocks a second
// session for the same id, whether it comes as an ordinary or as a cache source.
TEST_F(DownloadSourceListTest, APeerIdIsAddedOnceAcrossConnectingDataAndParked) {
    AddReceiving({SessionPeer(1)});
    ASSERT_TRUE(lists_.AddSource(SessionPeer(2)));
    ASSERT_TRUE(lists_.AddSource(SessionPeer(3)));
    // Peer 2 holds index 0, so index 1 is peer 3.
    lists_.Park(Connect(lists_.GetConnecting(1), 10, 0, true));
    ASSERT_EQ(lists_.CountParked(), 1);
    for (const std::uint64_t id : {1, 2, 3}) {
        EXPECT_FALSE(lists_.AddSource(SessionPeer(id))) << id;
        EXPECT_FALSE(lists_.AddCacheSource(SessionPeer(id))) << id;
    }
    EXPECT_TRUE(lists_.AddCacheSource(SessionPeer(9)));
    EXPECT_TRUE(lists_.AddCacheSource(SessionPeer(9))) << "the cache lists are not searched";
    EXPECT_EQ(lists_.CountCacheConnecting(), 2);
    EXPECT_TRUE(lists_.GetCacheConnecting(1)->IsCachePeer());
    // Peer 9 may be an ordinary source although it is a cache source twice. Whether a session
    // counts as a cache peer follows from the call that added it.
    EXPECT_TRUE(lists_.AddSource(SessionPeer(9)));
    EXPECT_FALSE(lists_.GetConnecting(lists_.FindConnecting(9))->IsCachePeer());
}

// The sort puts the shortest round trip first and the unconnected peer last. StartDownloads walks
// from the end, so the connected session with the longest round trip gets the slot.
TEST_F(DownloadSourceListTest, StartDownloadsMovesTheSlowestConnectedSessionFirst) {
    ASSERT_TRUE(lists_.AddSource(SessionPeer(40)));
    ASSERT_TRUE(lists_.AddSource(SessionPeer(90)));
    ASSERT_TRUE(lists_.AddSource(SessionPeer(7, 3, kFirst)));
    ConnectOrdinary(90, 90);
    ConnectOrdinary(40, 40);
    lists_.SortConnecting();
    ASSERT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{40, 90, 7}));

    std::int32_t total = 1, first = 5, second = 5, cache = 0;
    // Peer 7 is met first and counted as waiting for a first-family slot, because it is not
    // connected yet. Peer 90 then takes the single total slot, which ends the walk before peer 40.
    EXPECT_EQ(lists_.StartDownloads(total, first, second, cache), (WaitingCounts{1, 0, 0}));
    EXPECT_EQ(DataIds(), (std::vector<std::uint64_t>{90}));
    EXPECT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{40, 7}));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(second, 4);
    EXPECT_EQ(first, 5);
    const DownloadSource& moved = *lists_.GetData(0);
    EXPECT_EQ(moved.GetState(), DownloadSource::kReceiving);
    EXPECT_EQ(moved.GetDataStart(), common::GetTickCount());
    // With no timer running, the next sweep sends the first block request at once.
    EXPECT_EQ(moved.GetTimerStart(), 0u);
}

// Sessions already in data state lower the family and cache quotas before anything is moved, but
// not `total`.
TEST_F(DownloadSourceListTest, StartDownloadsKeepsFamilyAndCacheQuotas) {
    AddReceiving({SessionPeer(1, 0, kFirst)});
    AddReceiving({SessionPeer(2)}, true);
    for (const std::uint64_t id : {10, 11}) {
        ASSERT_TRUE(lists_.AddSource(SessionPeer(id, 0, kFirst)));
        ConnectOrdinary(id, 30);
    }
    ASSERT_TRUE(lists_.AddSource(SessionPeer(20)));
    ConnectOrdinary(20, 30);
    ASSERT_TRUE(lists_.AddSource(SessionPeer(21)));
    for (const std::uint64_t id : {30, 31, 32}) ASSERT_TRUE(lists_.AddCacheSource(SessionPeer(id)));
    Connect(lists_.GetCacheConnecting(1), 30);
    Connect(lists_.GetCacheConnecting(2), 30);

    // The data sessions already use one first-family and one cache slot.
    std::int32_t total = 10, first = 2, second = 1, cache = 2;
    // From the end, peer 21 is not connected and counts as waiting, 20 takes the second-family
    // slot, and 11 takes the one first-family slot left of two. Peer 10 finds none and stays.
    // `total` falls from 10 to 8 for the two moves. In the cache list, 32 takes the last slot, so
    // unconnected peer 30 is not counted.
    EXPECT_EQ(lists_.StartDownloads(total, first, second, cache), (WaitingCounts{0, 1, 0}));
    EXPECT_EQ(DataIds(), (std::vector<std::uint64_t>{1, 20, 11}));
    EXPECT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{10, 21}));
    EXPECT_EQ(total, 8) << "cache sessions take no total slot";
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(cache, 0);
    EXPECT_EQ(lists_.CountCacheData(), 2);
    EXPECT_EQ(lists_.GetCacheData(1)->GetPeer().peerId, 32u) << "walked from the end";

    cache = 5;
    total = 0;
    // Two of the five cache slots are in use. Peer 31 moves and peer 30 is counted as waiting.
    EXPECT_EQ(lists_.StartDownloads(total, first, second, cache), (WaitingCounts{0, 0, 1}))
        << "no total slot: only the cache list is walked";
    EXPECT_EQ(lists_.CountCacheData(), 3);
}

// Adds data sessions of a chosen speed and age to the base fixture. Call AddDataSession before
// connecting any candidate, because its StartDownloads would move every connected session into
// data state too. Call Age last, so that all sessions are equally old.
class ReplaceSlowSourceTest : public DownloadSourceListTest {
protected:
    /// A data session that has received `speed` bytes per second for
    /// `ageMs` ms (at least 1000).
    void AddDataSession(const TPeerInfo& peer, std::int64_t speed) {
        AddReceiving({peer});
        DownloadSource& session = *lists_.GetData(lists_.FindData(peer.peerId));
        // The bytes come as one block. Age samples the speed after exactly one second, so the
        // number of bytes is also the number of bytes per second.
        session.OnBlockData(static_cast<std::int32_t>(speed), 0, 0);
    }
    // Samples the speed once after the first second and lets the rest pass without another sample,
    // which would bring the speed down. `ageMs` must be at least 1000, or the unsigned subtraction
    // wraps to a huge advance.
    void Age(std::uint32_t ageMs) {
        Advance(1000);
        for (std::int32_t i = 0; i < lists_.CountData(); ++i) lists_.GetData(i)->UpdateSpeed();
        Advance(ageMs - 1000);
    }
};

// The second family is over its quota while the first still has a slot, so a slow second-family
// session is given up for a connected first-family peer. Peer 31 is the slowest, and peer 32 at
// 51200 bytes per second is too fast to be replaced.
TEST_F(ReplaceSlowSourceTest, TheSlowestSecondFamilySessionMakesRoomForAConnectedFirstFamilyOne) {
    AddDataSession(SessionPeer(30), 51199);
    AddDataSession(SessionPeer(31), 40000);
    AddDataSession(SessionPeer(32), 51200);
    ASSERT_TRUE(lists_.AddSource(SessionPeer(41, 3, kFirst)));
    ASSERT_TRUE(lists_.AddSource(SessionPeer(40, 0, kFirst)));
    ASSERT_TRUE(lists_.AddSource(SessionPeer(42, 0, kFirst)));
    ConnectOrdinary(40, 20);
    ConnectOrdinary(42, 20);
    Age(2000);

    std::int32_t total = 0, first = 1, second = 1;
    // Candidates are tried from the front. Peer 41 is not connected and counts as waiting, 40 is
    // taken, and 42 stays where it is.
    EXPECT_EQ(lists_.ReplaceSlowSource(host_, total, first, second), (WaitingCounts{1, 0, 0}));
    EXPECT_EQ(DataIds(), (std::vector<std::uint64_t>{30, 40, 32})) << "in the place of the slowest";
    EXPECT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{41, 42}));
    EXPECT_EQ(lists_.GetData(1)->GetState(), DownloadSource::kReceiving);
    // The replaced peer is handed back to the end of the host's peers before its requests are
    // released.
    EXPECT_EQ(host_.calls, (Strings{"return 31 back", "release 31 1"}));
    EXPECT_EQ(first, 0);
    // The three second-family data sessions are charged to the quota on entry: 1 - 3 = -2.
    EXPECT_EQ(second, -2);
    EXPECT_EQ(total, -1);
}

TEST_F(ReplaceSlowSourceTest, OnlySessionsOfTwoSecondsAtMost51199BytesPerSecondAreReplaced) {
    // The first three cases sit on either side of the two bounds, 2000 ms and 51199 bytes per
    // second. The last shows that a session without any data is replaced as well.
    const struct {
        std::uint32_t ageMs;
        std::int64_t speed;
        bool replaced;
    } cases[] = {{2000, 51199, true}, {1999, 51199, false}, {2000, 51200, false}, {5000, 0, true}};
    for (const auto& c : cases) {
        // Empties the list, so that the ids 30 and 40 can be used again in each case.
        lists_.ClearAll(host_, false, false);
        AddDataSession(SessionPeer(30), c.speed);
        ASSERT_TRUE(lists_.AddSource(SessionPeer(40, 0, kFirst)));
        ConnectOrdinary(40, 20);
        Age(c.ageMs);
        // The one data session takes `second` to -1 while `first` stays 1, which is the imbalance
        // a replacement needs.
        std::int32_t total = 0, first = 1, second = 0;
        lists_.ReplaceSlowSource(host_, total, first, second);
        EXPECT_EQ(DataIds(), (std::vector<std::uint64_t>{c.replaced ? 40u : 30u})) << c.ageMs << " ms " << c.speed;
    }
}

// The second family has a free slot and a connected candidate here, but the sole data session is
// of the first family and stays, however slow it is.
TEST_F(ReplaceSlowSourceTest, AFirstFamilySessionIsNeverReplacedAndQuotasDecideFirst) {
    AddDataSession(SessionPeer(30, 0, kFirst), 100);
    ASSERT_TRUE(lists_.AddSource(SessionPeer(40)));
    ConnectOrdinary(40, 20);
    ASSERT_TRUE(lists_.AddSource(SessionPeer(41)));
    Age(3000);

    std::int32_t total = 0, first = 0, second = 1;
    EXPECT_EQ(lists_.ReplaceSlowSource(host_, total, first, second), (WaitingCounts{0, 1, 0}));
    EXPECT_EQ(DataIds(), (std::vector<std::uint64_t>{30}));
    EXPECT_EQ(total, 0);

    // Before the first-family data session takes its slot from the quota.
    const struct { std::int32_t first, second; } sameSign[] = {{2, 1}, {1, 0}, {1, 5}, {0, -1}, {-1, -3}};
    // Peer 30 lowers `first` by one, giving (1, 1), (0, 0), (0, 5), (-1, -1) and (-2, -3). In no
    // pair is one quota positive while the other is negative, so nothing is replaced or counted.
    for (const auto& c : sameSign) {
        std::int32_t t = 7, q1 = c.first, q2 = c.second;
        EXPECT_EQ(lists_.ReplaceSlowSource(host_, t, q1, q2), WaitingCounts{}) << c.first << "," << c.second;
        // The 7 passed in is overwritten. `total` is an output of this call.
        EXPECT_EQ(t, 0);
    }
    EXPECT_TRUE(host_.calls.empty());
}

// Neither candidate is connected, so both are counted as waiting and no session is given up. The
// unused first-family quota of 3 comes back in `total`, and `second` ends at 1 - 2 = -1.
TEST_F(ReplaceSlowSourceTest, MissingCandidatesHandTheLargerQuotaBackAsTotal) {
    AddDataSession(SessionPeer(30), 100);
    AddDataSession(SessionPeer(31), 100);
    ASSERT_TRUE(lists_.AddSource(SessionPeer(41, 3, kFirst)));
    ASSERT_TRUE(lists_.AddSource(SessionPeer(42, 3)));
    Age(3000);
    std::int32_t total = 0, first = 3, second = 1;
    EXPECT_EQ(lists_.ReplaceSlowSource(host_, total, first, second), (WaitingCounts{1, 1, 0}));
    EXPECT_EQ(total, 3);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(DataIds(), (std::vector<std::uint64_t>{30, 31}));
}

// Sessions that connected without a known file size wait in the parked list. Once the size is
// learnt, those that reported the same size return to the connecting list as connected, and the
// rest are dropped.
TEST_F(DownloadSourceListTest, ParkedSessionsOfTheLearntSizeConnectAndTheOthersGo) {
    const TPeerInfo peers[] = {SessionPeer(1, 0, kFirst), SessionPeer(2, 3), SessionPeer(3, 0),
                               SessionPeer(4, 255, kFirst)};
    const std::int64_t sizes[] = {100, 100, 200, 100};
    for (std::size_t i = 0; i < std::size(peers); ++i) {
        ASSERT_TRUE(lists_.AddSource(peers[i]));
        // Every earlier session has been parked by now, so index 0 is the one just added.
        lists_.Park(Connect(lists_.GetConnecting(0), 10, sizes[i], true));
    }
    ASSERT_EQ(lists_.CountConnecting(), 0);
    // Zero and negative sizes leave the parked sessions untouched.
    EXPECT_EQ(lists_.UnparkBySize(0), TakenCounts{});
    EXPECT_EQ(lists_.UnparkBySize(-5), TakenCounts{});
    EXPECT_EQ(lists_.CountParked(), 4);

    // Peers 1, 2 and 4 reported 100 bytes, hence 3 taken. Among them peer 2 alone is relayed, and
    // peers 1 and 4 are of the first family.
    EXPECT_EQ(lists_.UnparkBySize(100), (TakenCounts{3, 1, 2, 1}));
    EXPECT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{1, 2, 4}));
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(lists_.GetConnecting(i)->GetState(), DownloadSource::kConnected);
    EXPECT_EQ(lists_.CountParked(), 0);
    EXPECT_TRUE(lists_.AddSource(SessionPeer(3))) << "the session of another size is gone";

    DownloadSource outsider(SessionPeer(50));
    lists_.Park(outsider);
    EXPECT_EQ(lists_.CountParked(), 0) << "only a session of the connecting list is parked";
}

// The order is data, connecting, parked, cache data, cache connecting. Data sessions return their
// peer to the front and are stopped before the release, while connecting ones return it to the
// back. Parked peer 3 is not returned even when `returnPeers` is set.
TEST_F(DownloadSourceListTest, ClearAllGivesUpEveryListInOrderAndReturnsPeers) {
    // The second pass adds the same ids again, which works just because the first ClearAll left no
    // session behind.
    for (const bool returnPeers : {true, false}) {
        RecordingSessionHost host;
        AddReceiving({SessionPeer(1)});
        AddReceiving({SessionPeer(4)}, true);
        ASSERT_TRUE(lists_.AddSource(SessionPeer(2)));
        ASSERT_TRUE(lists_.AddSource(SessionPeer(3)));
        lists_.Park(Connect(lists_.GetConnecting(1), 10, 0, true));
        ASSERT_TRUE(lists_.AddCacheSource(SessionPeer(5)));

        lists_.ClearAll(host, returnPeers, false);
        const Strings expected =
            returnPeers
                ? Strings{"return 1 front", "stop 1", "release 1 0", "return 2 back", "release 2 0", "release 3 0",
                          "return 4 front", "stop 4", "release 4 0", "return 5 back", "release 5 0"}
                : Strings{"stop 1", "release 1 0", "release 2 0", "release 3 0",
                          "stop 4", "release 4 0", "release 5 0"};
        EXPECT_EQ(host.calls, expected);
        EXPECT_EQ(lists_.CountActive() + lists_.CountParked() + lists_.CountCacheConnecting() + lists_.CountCacheData(),
                  0);
    }
}

// Round trips of 300, 20 and 150 ms sort to 2, 3, 1, with unmeasured peer 4 last. Indexes outside
// the list give null or -1 and change nothing.
TEST_F(DownloadSourceListTest, LookupsSortAndRemovalsStayInsideTheList) {
    const std::uint32_t rtts[] = {300, 20, 150};
    for (std::uint64_t id = 1; id <= 3; ++id) {
        ASSERT_TRUE(lists_.AddSource(SessionPeer(id)));
        ConnectOrdinary(id, rtts[id - 1]);
    }
    ASSERT_TRUE(lists_.AddSource(SessionPeer(4)));
    lists_.SortConnecting();
    EXPECT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{2, 3, 1, 4}));
    EXPECT_EQ(lists_.FindConnecting(1), 2);
    EXPECT_EQ(lists_.FindConnecting(99), -1);
    EXPECT_EQ(lists_.FindData(1), -1);
    EXPECT_EQ(lists_.GetConnecting(-1), nullptr);
    EXPECT_EQ(lists_.GetConnecting(4), nullptr);
    EXPECT_EQ(lists_.GetData(0), nullptr);
    EXPECT_EQ(lists_.RemoveConnecting(-1, true), nullptr);
    EXPECT_EQ(lists_.RemoveConnecting(4, true), nullptr);
    EXPECT_EQ(lists_.CountConnecting(), 4);

    // With false the removed session is handed back. With true the result is null even for a valid
    // index, so null alone does not mean that nothing was removed.
    const auto kept = lists_.RemoveConnecting(1, false);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetPeer().peerId, 3u);
    EXPECT_EQ(lists_.RemoveConnecting(0, true), nullptr);
    EXPECT_EQ(ConnectingIds(), (std::vector<std::uint64_t>{1, 4}));

    for (const std::uint64_t id : {7, 8}) ASSERT_TRUE(lists_.AddCacheSource(SessionPeer(id)));
    Connect(lists_.GetCacheConnecting(1), 5);
    // Peer 8 is measured and peer 7 is not, so the sort brings 8 to the front.
    lists_.SortCacheConnecting();
    EXPECT_EQ(lists_.FindCacheConnecting(8), 0);
    EXPECT_EQ(lists_.RemoveCacheConnecting(2, true), nullptr);
    lists_.RemoveCacheConnecting(0, true);
    EXPECT_EQ(lists_.FindCacheConnecting(8), -1);
    EXPECT_EQ(lists_.FindCacheData(7), -1);
    EXPECT_EQ(lists_.GetCacheData(0), nullptr);
}

}  // namespace
