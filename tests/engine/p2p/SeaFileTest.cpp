/*
 * Checks the record that counts the searches sent to one provider, times their answers, decides
 * whether another search may follow and holds the peers found until they are taken. The usual
 * course is SetPending, OnSearchSent, MarkSent and then OnAnswer, and several tests leave out or
 * repeat a step to show what it contributes. The clock moves only by hand, so delays are exact.
 * Records made inside a test share the fixture's statistics but keep their own counts.
 */
#include "engine/net/common/TickCount.h"
#include "engine/p2p/common/FileDownloadStats.h"
#include "engine/p2p/source/SeaFile.h"

#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using plimo_p2p::detail::FileDownloadStats;
using plimo_p2p::detail::SeaFile;
using plimo_p2p::detail::TakenCounts;
using plimo_p2p::detail::TPeerInfo;
using plimo_p2p::detail::TResponseSourceInfo;

class SeaFileTest : public ::testing::Test {
protected:
    // Away from tick 0, which the record keeps as 1.
    SeaFileTest() { clock_.advance(10.0); }

    void Advance(int ms) { clock_.advance(ms / 1000.0); }
    std::uint32_t Now() const { return common::GetTickCount(); }

    // The receive tick is read when the answer is built, so the clock has to be advanced before
    // this call, not after it.
    TResponseSourceInfo Answer(std::uint32_t sources, std::uint16_t status = 144, std::uint8_t extended = 0) const {
        TResponseSourceInfo answer;
        answer.receiveTick = Now();
        answer.status = status;
        answer.sourceCount = sources;
        answer.extended = extended;
        return answer;
    }

    // One search sent and marked now, answered `ms` later.
    void Exchange(int ms, std::uint32_t sources = 10) {
        // The send and the mark fall on the same tick, so both ways of measuring the delay give
        // exactly `ms`.
        record_.SetPending(1);
        record_.OnSearchSent();
        record_.MarkSent();
        Advance(ms);
        record_.OnAnswer(Answer(sources));
    }

    test::ManualClockScope clock_;
    // Declared before the record that keeps its address, so it is built first and destroyed last.
    FileDownloadStats stats_;
    SeaFile record_{nullptr, &stats_, 44, "PC"};
};

TEST_F(SeaFileTest, TimerIsUnsetThenDueAtOnceForZeroThenRunsUntilItsLength) {
    EXPECT_EQ(record_.GetTimerState(), SeaFile::kTimerUnset);
    record_.SetTimer(0);
    EXPECT_EQ(record_.GetTimerState(), SeaFile::kTimerDue);
    record_.SetTimer(500);
    EXPECT_EQ(record_.GetTimerState(), SeaFile::kTimerRunning);
    // The length is inclusive: set to 500, the timer still runs at 499 and is due at 500.
    Advance(499);
    EXPECT_EQ(record_.GetTimerState(), SeaFile::kTimerRunning);
    Advance(1);
    EXPECT_EQ(record_.GetTimerState(), SeaFile::kTimerDue);
    record_.Reset();
    EXPECT_EQ(record_.GetTimerState(), SeaFile::kTimerUnset);
}

TEST_F(SeaFileTest, CountsAndOpenSearchesFollowSendsAndAnswers) {
    record_.SetPending(1);
    record_.OnSearchSent();
    record_.OnSearchSent();
    EXPECT_EQ(record_.GetSent(), 2);
    EXPECT_EQ(record_.GetUnansweredInRow(), 2);
    EXPECT_EQ(record_.GetOutstanding(), 2);
    EXPECT_EQ(stats_.openSearches, 2);

    // One answer wipes the whole run of unanswered searches, 2 to 0, but closes just one open
    // search, 2 to 1. It also clears the pending mark, which is why the next answer finds nothing
    // to close.
    record_.OnAnswer(Answer(5));
    EXPECT_EQ(record_.GetAnswered(), 1);
    EXPECT_EQ(stats_.answers, 1);
    EXPECT_EQ(record_.GetUnansweredInRow(), 0);
    EXPECT_EQ(record_.GetOutstanding(), 1);
    EXPECT_EQ(stats_.openSearches, 1);
    EXPECT_FALSE(record_.IsPending());

    record_.OnAnswer(Answer(5));
    EXPECT_EQ(record_.GetAnswered(), 2) << "an answer without a pending request still counts";
    EXPECT_EQ(record_.GetOutstanding(), 1) << "but closes no open request";

    record_.Reset();
    EXPECT_EQ(record_.GetSent(), 0);
    EXPECT_EQ(record_.GetOutstanding(), 0);
    EXPECT_EQ(record_.GetAnswered(), 2) << "Reset keeps the answered count";
}

TEST_F(SeaFileTest, LatencyStartsAtTheFirstDelayThenSmoothsByEighths) {
    Exchange(80);
    EXPECT_EQ(record_.GetLatency(), 80u);
    Exchange(160);
    // The new delay weighs one eighth and the old value seven: (160 + 560) >> 3 = 720 / 8 = 90.
    // The first delay is taken as it is, with no average against zero.
    EXPECT_EQ(record_.GetLatency(), (160u + 7 * 80) >> 3);
    EXPECT_EQ(stats_.latencySamples, 2);
    EXPECT_EQ(stats_.latencySum, 240) << "measured from each send time";
}

// With the send at T, the mark at T + 30 and the answer at T + 80, latency is 50 and the sum grows
// by 80.
TEST_F(SeaFileTest, LatencySumIsTakenFromTheSendTimeNotTheMark) {
    record_.SetPending(1);
    record_.OnSearchSent();
    Advance(30);
    record_.MarkSent();
    Advance(50);
    record_.OnAnswer(Answer(1));
    EXPECT_EQ(record_.GetLatency(), 50u) << "latency runs from the mark";
    EXPECT_EQ(stats_.latencySum, 80) << "the sum runs from the send";

    record_.SetPending(1);
    record_.OnSearchSent();
    record_.SetPending(0);  // forgets the send time
    // Setting a new pending value does not bring the forgotten send time back, so the answer below
    // adds no sample.
    record_.SetPending(2);
    record_.OnAnswer(Answer(1));
    EXPECT_EQ(stats_.latencySamples, 1) << "no send time, no sample";
}

// Rich follows the latest answer with status 144: 50 sources set it and 10 clear it. Full, once
// set by 60 sources, survives poorer answers and other statuses. The 70 sources with status 145 do
// not make the record rich.
TEST_F(SeaFileTest, RichAndFullFollowTheCountedAnswers) {
    struct Case {
        std::uint32_t sources;
        std::uint16_t status;
        std::uint8_t extended;
        bool rich;
        bool full;
    };
    // Applied in order: each row starts from the state the row before left.
    const std::vector<Case> cases = {
        {49, 144, 0, false, false}, {50, 144, 0, true, false}, {60, 144, 0, true, true}, {10, 144, 0, false, true},
        {70, 145, 1, false, true},  {0, 145, 0, false, true},  {55, 144, 1, true, true},
    };
    for (const Case& c : cases) {
        record_.OnAnswer(Answer(c.sources, c.status, c.extended));
        EXPECT_EQ(record_.IsRich(), c.rich) << c.sources << " sources, status " << c.status;
        EXPECT_EQ(record_.IsFull(), c.full) << c.sources << " sources, status " << c.status;
    }
    // Changing the server index clears full but leaves rich alone, so the new server starts
    // without the old one's full mark.
    record_.SetServerIndex(3);
    EXPECT_TRUE(record_.IsRich());
    EXPECT_FALSE(record_.IsFull());
    EXPECT_EQ(record_.GetServerIndex(), 3);
}

TEST_F(SeaFileTest, SettledAfterOneAnswerThatWasNotFullOrThreeOfAKind) {
    EXPECT_FALSE(record_.IsSettled());
    record_.OnSearchSent();
    record_.OnSearchSent();
    EXPECT_FALSE(record_.IsSettled());
    record_.OnSearchSent();
    EXPECT_TRUE(record_.IsSettled()) << "three unanswered in a row";

    // A fresh record, so that the three unanswered searches above cannot settle it.
    SeaFile full(nullptr, &stats_, 600, "Mobile");
    full.OnAnswer(Answer(60));
    EXPECT_FALSE(full.IsSettled()) << "a full answer asks for more";
    full.OnAnswer(Answer(60));
    full.OnAnswer(Answer(60));
    EXPECT_TRUE(full.IsSettled()) << "three answers";

    SeaFile plain(nullptr, &stats_, 600, "Mobile");
    plain.OnAnswer(Answer(3));
    EXPECT_TRUE(plain.IsSettled());
}

// Reason 0 allows another search, 1 is the limit, 2 too many outstanding and 3 a poor answer. The
// order of the checks shows where two apply: four outstanding at a limit of 4 give 2, not 1, and
// two poor answers at a limit of 2 give 1, not 3. In the pending case one send less the pending
// one leaves 0, which is below the limit of 1.
TEST_F(SeaFileTest, CanContinueGivesItsReason) {
    struct Case {
        const char* name;
        int sends;
        bool pending;
        int answersPoor;  // answers with few sources, closing requests
        int limit;
        bool expected;
        std::int32_t reason;
    };
    const std::vector<Case> cases = {
        {"nothing sent", 0, false, 0, 5, true, 0},        {"pending one does not count", 1, true, 0, 1, true, 0},
        {"at the limit", 2, false, 2, 2, false, 1},       {"poor answer", 1, false, 1, 5, false, 3},
        {"eight outstanding", 8, false, 0, 20, false, 2}, {"four outstanding at the limit", 4, false, 0, 4, false, 2},
    };
    for (const Case& c : cases) {
        SeaFile record(nullptr, &stats_, 44, "PC");
        for (int i = 0; i < c.sends; ++i) record.OnSearchSent();
        if (c.pending) record.SetPending(9);
        // Each answer needs its own pending mark; without it the answer would be counted but its
        // search would stay outstanding.
        for (int i = 0; i < c.answersPoor; ++i) {
            record.SetPending(1);
            record.OnAnswer(Answer(3));
        }
        // No case expects -1, so a call that allows the search but leaves the reason unwritten
        // would fail too.
        std::int32_t reason = -1;
        EXPECT_EQ(record.CanContinue(reason, c.limit), c.expected) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;

        // A single held peer overrides every refusal in the table and resets the reason to 0.
        record.AddPeer(false, TPeerInfo{});
        EXPECT_TRUE(record.CanContinue(reason, c.limit)) << c.name << ": peers held";
        EXPECT_EQ(reason, 0) << c.name;
    }
}

TPeerInfo Peer(std::uint64_t id, std::uint8_t nat, std::uint8_t family) {
    TPeerInfo peer;
    peer.peerId = id;
    peer.natType = nat;
    peer.family = family;
    return peer;
}

// The other record is emptied first (1, 2), then this one gives from its front (9, 10), and 11
// stays behind because four are enough. Peers 1 and 9 count as relayed; 2 and 10, with NAT 255 and
// 0, do not.
TEST_F(SeaFileTest, TakeDrawsOnTheOtherProviderFirstAndCountsByKind) {
    SeaFile other(nullptr, &stats_, 600, "Mobile");
    other.AddPeer(false, Peer(1, 3, 2));
    other.AddPeer(false, Peer(2, 255, 2));
    record_.AddPeer(false, Peer(10, 0, 1));
    record_.AddPeer(false, Peer(11, 254, 1));
    record_.AddPeer(true, Peer(9, 2, 1));  // to the front

    std::vector<std::uint64_t> order;
    const auto all = [&](const TPeerInfo& peer) {
        order.push_back(peer.peerId);
        return true;
    };
    const TakenCounts counts = record_.Take(&other, 4, all);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 9, 10}));
    EXPECT_EQ(counts, (TakenCounts{4, 2, 2, 2})) << "relay: NAT 3 and 2";
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(record_.Count(), 1);
}

TEST_F(SeaFileTest, TakeOfNothingRemovesNothingAndARefusingFilterEmptiesTheRecord) {
    for (int id = 1; id <= 4; ++id) record_.AddPeer(false, Peer(id, 0, 1));
    int looked = 0;
    const auto refuse = [&](const TPeerInfo&) {
        ++looked;
        return false;
    };
    // Zero and negative amounts return before the filter is asked, so no peer is lost.
    for (const int n : {0, -3}) {
        EXPECT_EQ(record_.Take(nullptr, n, refuse), TakenCounts{}) << n;
        EXPECT_EQ(record_.Count(), 4) << n;
    }
    EXPECT_EQ(looked, 0);

    // A refused peer does not count towards the two wanted, so the search goes on through all
    // four, and each one looked at is removed.
    EXPECT_EQ(record_.Take(nullptr, 2, refuse), TakenCounts{});
    EXPECT_EQ(looked, 4);
    EXPECT_EQ(record_.Count(), 0) << "every peer looked at leaves";

    for (int id = 1; id <= 4; ++id) record_.AddPeer(false, Peer(id, 0, 1));
    bool second = false;
    // The assignment flips the flag and returns its new value: true, false, true.
    const auto everyOther = [&](const TPeerInfo&) { return second = !second; };
    EXPECT_EQ(record_.Take(nullptr, 2, everyOther).taken, 2);
    EXPECT_EQ(record_.Count(), 1) << "three looked at: taken, refused, taken";
}

}  // namespace
