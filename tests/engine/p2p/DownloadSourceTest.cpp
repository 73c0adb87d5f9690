/*
 * Checks a single DownloadSource: its connect and data retry schedules, and what replies, blocks
 * and waits change in it. CheckTimeout is the step that drives a session. It sends what is due
 * through the host and returns false when the session must be given up. The timing tests step the
 * clock, call it as a periodic sweep would, and compare the send ticks relative to the start. The
 * remaining tests feed events straight into a session and read its state back.
 */
#include "engine/net/common/TickCount.h"
#include "engine/p2p/source/DownloadSource.h"

#include "RecordingSessionHost.h"
#include "TraceLines.h"
#include "file/TickControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plimo_p2p::detail::DownloadSource;
using plimo_p2p::detail::RequestWindow;
using plimo_p2p::detail::TExtensionData;
using plimo_p2p::detail::TPeerInfo;
using test::p2p::RecordingSessionHost;
using test::p2p::SessionPeer;
using Strings = std::vector<std::string>;

// Holds the stopped clock, the trace capture and a host that records calls, each made anew for
// every test. Tests that loop over cases with their own expected calls create a local host
// instead.
class DownloadSourceTest : public ::testing::Test {
protected:
    // Starts away from tick 0, which stamps store as 1.
    DownloadSourceTest() { test::advanceTicks(clock_, 10000); }

    void Advance(std::uint32_t ms) { test::advanceTicks(clock_, ms); }
    /// A session in data state whose round trip was measured as `rtt` ms.
    DownloadSource Receiving(const TPeerInfo& peer, std::uint32_t rtt) {
        // Takes the session to data state without a connect attempt, so no host call or trace line
        // comes from the setup. The reply tick lies `rtt` ms ahead, which sets the round trip
        // while the clock stands still.
        DownloadSource session(peer);
        session.OnConnectReply(peer.port, 100, common::GetTickCount() + rtt, {}, peer.addr);
        session.SetConnected("song.mp3", false);
        session.StartReceiving();
        return session;
    }

    test::ManualClockScope clock_;
    test::TraceLines trace_;
    RecordingSessionHost host_;
};

// NAT types 0, 1 and 255 start in state 1 for a direct connect. The others tried, 2, 3 and 254,
// start in state 0 and need the relay.
TEST_F(DownloadSourceTest, NatTypeChoosesRelayOrDirectAndTheRestStartsUnmeasured) {
    const struct {
        std::uint8_t nat;
        std::uint32_t state;
    } cases[] = {{255, 1}, {0, 1}, {1, 1}, {2, 0}, {3, 0}, {254, 0}};
    for (const auto& c : cases) {
        const DownloadSource session(SessionPeer(1, c.nat));
        EXPECT_EQ(session.GetState(), c.state) << "NAT " << int(c.nat);
        EXPECT_EQ(session.NeedsRelay(), c.state == 0);
        EXPECT_EQ(session.IsNat255(), c.nat == 255);
        EXPECT_EQ(session.GetWindowSize(), 8);
        // The largest signed 32-bit value stands for a round trip not measured yet, which keeps
        // such sessions behind the measured ones when a list is sorted.
        EXPECT_EQ(session.GetRtt(), 2147483647u);
        EXPECT_EQ(session.GetTimerStart(), 0u) << "the first sweep sends at once";
    }
}

// The first attempt goes out in the first sweep and each later one 2500 ms after the one before.
// The last attempt gets a full interval too, so two attempts end at 5000 ms and three at 7500 ms.
// A send error changes the traced line but not the schedule.
TEST_F(DownloadSourceTest, ConnectAttemptsAre2500MsApartAndUsedUpAfterTwoDirectOrThreeRelayed) {
    const struct {
        std::uint8_t nat;
        std::int32_t error;
        std::vector<std::uint32_t> sends;
        std::uint32_t dropAt;
        Strings lines;
    } cases[] = {
        {0,
         0,
         {0, 2500},
         5000,
         {"第 1 次发送连接请求 Peer(10.0.0.9:4000 7 NT:0)", "第 2 次发送连接请求 Peer(10.0.0.9:4000 7 NT:0)"}},
        {255,
         10054,
         {0, 2500},
         5000,
         {"第 1 次发送连接请求 Peer(10.0.0.9:4000 7 NT:255)失败，错误代码：10054",
          "第 2 次发送连接请求 Peer(10.0.0.9:4000 7 NT:255)失败，错误代码：10054"}},
        {3,
         0,
         {0, 2500, 5000},
         7500,
         {"第 1 次发送连接请求 Peer(10.0.0.9:4000 7 NT:3)[中转]",
          "第 2 次发送连接请求 Peer(10.0.0.9:4000 7 NT:3)[中转]",
          "第 3 次发送连接请求 Peer(10.0.0.9:4000 7 NT:3)[中转]"}},
        {3,
         1,
         {0, 2500, 5000},
         7500,
         {"第 1 次发送连接请求 Peer(10.0.0.9:4000 7 NT:3)失败[中转]，错误代码：1",
          "第 2 次发送连接请求 Peer(10.0.0.9:4000 7 NT:3)失败[中转]，错误代码：1",
          "第 3 次发送连接请求 Peer(10.0.0.9:4000 7 NT:3)失败[中转]，错误代码：1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        RecordingSessionHost host;
        // Both errors are set, since the NAT type decides which of the two calls is made.
        host.connectError = host.callMeError = c.error;
        DownloadSource session(SessionPeer(7, c.nat));
        // A non-zero handle, so that the check for 0 below shows that giving up clears it.
        session.SetReplyHandle(99);
        const std::uint32_t start = common::GetTickCount();
        // Zero means not dropped yet. That works here because no case is dropped in the sweep at 0
        // ms.
        std::uint32_t droppedAt = 0;
        // A sweep every 100 ms, as the file's periodic step would run it.
        for (std::uint32_t t = 0; t <= 10000 && droppedAt == 0; t += 100) {
            test::advanceTickTo(clock_, start + t);
            if (t == 0) session.MarkWaitStart();
            // The limit of 8 is for data retries and has no effect on connects, which end after
            // two or three attempts.
            if (!session.CheckTimeout(host, 8)) droppedAt = t;
        }
        EXPECT_EQ(droppedAt, c.dropAt);
        std::vector<std::uint32_t> sends;
        for (const std::uint32_t tick : host.sendTicks) sends.push_back(tick - start);
        EXPECT_EQ(sends, c.sends);
        EXPECT_EQ(host.calls, Strings(c.sends.size(), c.nat == 3 ? "callme 7" : "connect 7"));
        EXPECT_EQ(trace_.Take(), c.lines);
        EXPECT_EQ(session.GetReplyHandle(), 0u);
        EXPECT_EQ(session.GetWaitStart(), 0u) << "giving up clears the wait";
    }
}

// A connected session has no deadline of its own. It stays until a slot is free, even with a retry
// limit of 0. A size mismatch or the exhausted mark ends a session at the next check, although the
// limit would allow 8 retries.
TEST_F(DownloadSourceTest, ConnectedSessionsWaitWhileMismatchedAndExhaustedOnesGo) {
    DownloadSource connected(SessionPeer(1, 0)), unknownSize(SessionPeer(2, 3)), mismatch(SessionPeer(3, 0)),
        exhausted(SessionPeer(4, 0));
    connected.SetConnected("a", false);
    unknownSize.SetConnected("", true);
    mismatch.SetSizeMismatch();
    exhausted.SetExhausted();
    EXPECT_EQ(connected.GetState(), DownloadSource::kConnected);
    EXPECT_EQ(unknownSize.GetState(), DownloadSource::kConnectedSizeUnknown);
    for (int sweep = 0; sweep < 5; ++sweep) {
        EXPECT_TRUE(connected.CheckTimeout(host_, 0));
        EXPECT_TRUE(unknownSize.CheckTimeout(host_, 0));
        Advance(60000);
    }
    EXPECT_FALSE(mismatch.CheckTimeout(host_, 8));
    EXPECT_FALSE(exhausted.CheckTimeout(host_, 8));
    EXPECT_TRUE(host_.calls.empty());
}

// An empty name leaves the earlier one in place. Timer, interval and attempt count are cleared, so
// the data phase does not inherit the count of the connect phase.
TEST_F(DownloadSourceTest, SetConnectedKeepsANameOnlyWhenGivenAndClearsTheTimer) {
    DownloadSource session(SessionPeer(1, 0));
    // Sends the first connect attempt and so starts the timer that SetConnected has to clear.
    ASSERT_TRUE(session.CheckTimeout(host_, 0));
    ASSERT_NE(session.GetTimerStart(), 0u);
    session.SetConnected("song.mp3", false);
    session.SetConnected("", false);
    EXPECT_EQ(session.GetName(), "song.mp3");
    EXPECT_EQ(session.GetTimerStart(), 0u);
    EXPECT_EQ(session.GetTimerInterval(), 0u);
    EXPECT_EQ(session.GetAttempts(), 0);
}

// The limit is the number of requests sent before the session is given up. The last one gets its
// full interval: limit 2 sends at 0 and 2500 ms and ends at 5000. A wide relayed peer without a
// byte so far is asked every 800 ms instead.
TEST_F(DownloadSourceTest, DataRetriesResendWindowAUntilTheLimit) {
    const struct {
        const char* name;
        TPeerInfo peer;
        bool gotByte;
        std::int32_t limit;
        std::vector<std::uint32_t> sends;
        std::uint32_t dropAt;
    } cases[] = {
        {"limit 2", SessionPeer(7, 0), false, 2, {0, 2500}, 5000},
        {"limit 0 gives up at once", SessionPeer(7, 0), false, 0, {}, 0},
        {"wide relayed peer before its first byte",
         SessionPeer(test::p2p::kWidePeerId, 3),
         false,
         3,
         {0, 800, 1600},
         2400},
        {"wide direct peer", SessionPeer(test::p2p::kWidePeerId, 0), false, 2, {0, 2500}, 5000},
        {"narrow relayed peer", SessionPeer(7, 3), false, 2, {0, 2500}, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSessionHost host;
        // The round trip of 100 ms does not shorten these intervals. It counts once a block has
        // arrived.
        DownloadSource session = Receiving(c.peer, 100);
        const std::uint32_t start = common::GetTickCount();
        // Zero is a real result here, for limit 0, so 1 means not dropped yet. The sweep moves in
        // steps of 100 and cannot produce it.
        std::uint32_t droppedAt = 1;
        for (std::uint32_t t = 0; t <= 10000 && droppedAt == 1; t += 100) {
            test::advanceTickTo(clock_, start + t);
            if (!session.CheckTimeout(host, c.limit)) droppedAt = t;
        }
        EXPECT_EQ(droppedAt, c.dropAt);
        std::vector<std::uint32_t> sends;
        for (const std::uint32_t tick : host.sendTicks) sends.push_back(tick - start);
        EXPECT_EQ(sends, c.sends);
        // A retry repeats window A. Window B is not requested by the timer in any of these cases.
        for (const auto& call : host.calls) EXPECT_EQ(call, "request " + std::to_string(c.peer.peerId) + " A");
    }
}

TEST_F(DownloadSourceTest, ABlockRestartsTheDataTimerFromTheRoundTrip) {
    const struct {
        std::uint32_t rtt;
        std::uint32_t interval;
    } cases[] = {{2147483647, 1248}, {0, 1250}, {300, 1850}, {625, 2500}, {700, 2500}};
    for (const auto& c : cases) {
        DownloadSource session = Receiving(SessionPeer(test::p2p::kWidePeerId, 3), c.rtt);
        ASSERT_EQ(session.GetRtt(), c.rtt);
        // Sends one request, so that the attempt count is no longer 0 when the block arrives and
        // its reset can be seen.
        ASSERT_TRUE(session.CheckTimeout(host_, 1));
        session.OnBlockData(1024, 0, 0);
        EXPECT_EQ(session.GetTimerInterval(), c.interval) << "RTT " << c.rtt;
        EXPECT_EQ(session.GetTimerStart(), common::GetTickCount());
        EXPECT_EQ(session.GetAttempts(), 0) << "only silent intervals in a row count";
        EXPECT_EQ(session.GetBytesReceived(), 1024);
    }

    RecordingSessionHost host;
    DownloadSource session = Receiving(SessionPeer(test::p2p::kWidePeerId, 3), 300);
    const std::uint32_t start = common::GetTickCount();
    session.OnBlockData(1024, 0, 0);
    std::vector<std::uint32_t> sends;
    // Steps of 50 ms land exactly on 1850, where steps of 100 would notice the expiry late. Later
    // intervals are 2500 ms, giving 4350 and 6850.
    for (std::uint32_t t = 0; t <= 7000; t += 50) {
        test::advanceTickTo(clock_, start + t);
        ASSERT_TRUE(session.CheckTimeout(host, 8));
    }
    for (const std::uint32_t tick : host.sendTicks) sends.push_back(tick - start);
    EXPECT_EQ(sends, (std::vector<std::uint32_t>{1850, 4350, 6850})) << "800 ms only before the first byte";
}

// OnBlockData takes the byte count, the push request id and the token. A token is kept when the id
// matches the last request, it is not zero, and it differs from the one kept before. TakePeerToken
// hands it out once and then gives 0.
TEST_F(DownloadSourceTest, PushTokensAreKeptForTheLastPushRequestAndPassedOnOnce) {
    DownloadSource session(SessionPeer(1, 0));
    session.SetPushRequestId(5);
    session.OnBlockData(10, 4, 0x71);
    EXPECT_EQ(session.TakePeerToken(), 0u) << "an answer to an older request";
    session.OnBlockData(10, 5, 0);
    EXPECT_EQ(session.TakePeerToken(), 0u) << "a zero token";
    session.OnBlockData(10, 5, 0x72);
    EXPECT_EQ(session.TakePeerToken(), 0x72u);
    EXPECT_EQ(session.TakePeerToken(), 0u) << "passed on once";
    // The session still knows 0x72 after handing it out, so a repeat does not offer it again.
    session.OnBlockData(10, 5, 0x72);
    EXPECT_EQ(session.TakePeerToken(), 0u) << "the same token again";
    session.OnBlockData(10, 5, 0x73);
    EXPECT_EQ(session.TakePeerToken(), 0x73u);
    // All five blocks count towards the received bytes, including those whose token was ignored.
    // Below 1024 bytes the KiB figure rounds down to 0.
    EXPECT_EQ(session.GetReceivedKiB(), 0) << "50 bytes";
}

// The first reply fixes the round trip, while the file size follows the latest reply. NAT types
// from 2 up take address and port from the reply, and types 0 and 1 keep what they were created
// with.
TEST_F(DownloadSourceTest, ConnectReplyMeasuresOnceAndTakesTheAddressOfNattedPeers) {
    const auto replyAddress = communicate::TInAddr::FromIPv4String("192.168.5.5");
    for (const std::uint8_t nat : {0, 1, 2, 3, 254, 255}) {
        DownloadSource session(SessionPeer(1, nat));
        const std::uint32_t sent = common::GetTickCount();
        session.OnConnectReply(5555, 4096, sent + 120, {}, replyAddress);
        // A later reply with a longer delay and another size, so that the value taken once and the
        // value updated can be told apart.
        session.OnConnectReply(5555, 8192, sent + 900, {}, replyAddress);
        EXPECT_EQ(session.GetRtt(), 120u) << "taken once";
        EXPECT_EQ(session.GetPeerFileSize(), 8192);
        const bool takesReply = nat >= 2;
        EXPECT_EQ(session.GetPeer().addr.ToString(), takesReply ? "192.168.5.5" : "10.0.0.9") << int(nat);
        EXPECT_EQ(session.GetPeer().port, takesReply ? 5555 : 4000);
    }
    DownloadSource plain(SessionPeer(1, 0)), pushing(SessionPeer(2, 0));
    // Extension 257 turns push support on, even with an empty payload. 256 is in both lists and
    // 258 in the first, so neither of them does.
    const std::vector<TExtensionData> others = {{256, {}}, {258, {1}}};
    const std::vector<TExtensionData> push = {{256, {}}, {257, {}}};
    plain.OnConnectReply(1, 1, common::GetTickCount(), others, replyAddress);
    pushing.OnConnectReply(1, 1, common::GetTickCount(), push, replyAddress);
    EXPECT_FALSE(plain.SupportsPush());
    EXPECT_TRUE(pushing.SupportsPush());
}

// Both bounds are exclusive: more than 20480 bytes per second in the last sample and more than
// 32768 bytes in all.
TEST_F(DownloadSourceTest, FastNeedsMoreThan20KiBPerSecondAndMoreThan32KiB) {
    const struct {
        std::vector<std::int32_t> bytesPerSecond;
        bool fast;
    } cases[] = {
        {{20480, 20480}, false},                    // 40960 bytes at exactly 20480 bytes/s
        {{20480, 20481}, true},  {{32768}, false},  // exactly 32768 bytes
        {{32769}, true},         {{40000, 0}, false},
    };
    for (const auto& c : cases) {
        DownloadSource session = Receiving(SessionPeer(1, 0), 50);
        for (const std::int32_t bytes : c.bytesPerSecond) {
            session.OnBlockData(bytes, 0, 0);
            Advance(1000);
            session.UpdateSpeed();
        }
        EXPECT_EQ(session.IsFast(), c.fast) << session.GetSpeed() << " bytes/s, " << session.GetBytesReceived();
    }
    DownloadSource session = Receiving(SessionPeer(1, 0), 50);
    session.OnBlockData(5000, 0, 0);
    // Half a second with 5000 bytes makes 10000 bytes per second, so the sample is scaled by the
    // time that really passed.
    Advance(500);
    session.UpdateSpeed();
    EXPECT_EQ(session.GetSpeed(), 10000);
    // The clock has not moved since the last sample, so there is no interval to divide by and the
    // old speed must survive.
    session.UpdateSpeed();
    EXPECT_EQ(session.GetSpeed(), 10000) << "no time passed: the sample stays";
}

// OnBlockReply finds the block in either window and marks its slot answered. It returns the other
// window when this is the first answer of its window, or when its window is marked as pending, and
// null otherwise.
TEST_F(DownloadSourceTest, AnswersMarkSlotsAndTheFirstAnswerOfAWindowReleasesTheOther) {
    DownloadSource session(SessionPeer(1, 0));
    RequestWindow& a = session.WindowA();
    RequestWindow& b = session.WindowB();
    a.slots[0] = {10, RequestWindow::kRequested, 0};
    a.slots[1] = {11, RequestWindow::kRequested, 0};
    // The slot names block 12 but is free, so an answer for 12 must not match it.
    a.slots[2] = {12, RequestWindow::kFree, 0};
    b.slots[0] = {20, RequestWindow::kRequested, 0};
    b.slots[1] = {21, RequestWindow::kRequested, 0};

    EXPECT_EQ(session.OnBlockReply(10), &b) << "A's first answer";
    EXPECT_EQ(a.slots[0].status, RequestWindow::kAnswered);
    EXPECT_EQ(session.OnBlockReply(11), nullptr);
    EXPECT_EQ(session.OnBlockReply(11), nullptr);
    // Block 10 counted once and block 11 twice. The counter follows answers, not distinct slots.
    EXPECT_EQ(a.answered, 3) << "a repeated answer counts again";
    a.sendPending = true;
    EXPECT_EQ(session.OnBlockReply(10), &b) << "A waits to go out";

    // Copies of both windows, to show that an answer without a matching request leaves slots and
    // counters alone.
    const RequestWindow beforeA = a, beforeB = b;
    EXPECT_EQ(session.OnBlockReply(12), nullptr) << "a free slot holds no request";
    EXPECT_EQ(session.OnBlockReply(99), nullptr);
    EXPECT_EQ(beforeA, a);
    EXPECT_EQ(beforeB, b);

    EXPECT_EQ(session.OnBlockReply(21), &a) << "B's first answer";
    EXPECT_EQ(b.slots[1].status, RequestWindow::kAnswered);
    EXPECT_EQ(session.OnBlockReply(20), nullptr);
    EXPECT_EQ(b.answered, 2);
}

// EndWait reports the time since MarkWaitStart to the host and clears the start, so a second call
// adds nothing. The clock moves 300 ms and then 200 ms, which makes 300 for the relayed session
// and 500 for the direct one.
TEST_F(DownloadSourceTest, AWaitEndsOnceAndCountsForRelayOrDirect) {
    DownloadSource relayed(SessionPeer(1, 3)), direct(SessionPeer(2, 255));
    relayed.EndWait(host_);
    EXPECT_TRUE(host_.calls.empty()) << "no wait started";
    relayed.MarkWaitStart();
    direct.MarkWaitStart();
    Advance(300);
    relayed.EndWait(host_);
    relayed.EndWait(host_);
    Advance(200);
    direct.EndWait(host_);
    // The 1 in both entries is not a peer id, since the direct session belongs to peer 2.
    EXPECT_EQ(host_.calls, (Strings{"wait 1 300 relay", "wait 1 500 direct"}));
    EXPECT_EQ(relayed.GetWaitCount(), 1);
    EXPECT_EQ(relayed.GetWaitTotal(), 300);
    EXPECT_EQ(direct.GetWaitTotal(), 500);
}

// Three sequences are kept and a fourth pushes out the oldest, so after 11 to 14 the 11 is
// forgotten. Before anything is sent, 0 must not pass for a sent sequence.
TEST_F(DownloadSourceTest, TheLastThreeSentSequencesAreRemembered) {
    DownloadSource session(SessionPeer(1, 0));
    EXPECT_FALSE(session.SentSequence(0)) << "nothing sent yet";
    for (const std::uint64_t sequence : {11u, 12u, 13u, 14u}) session.RememberSequence(sequence);
    EXPECT_FALSE(session.SentSequence(11));
    for (const std::uint64_t sequence : {12u, 13u, 14u}) EXPECT_TRUE(session.SentSequence(sequence));
}

}  // namespace
