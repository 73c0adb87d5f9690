/*
 * Checks how a pusher announces ranges of blocks to a peer, takes the peer's responses,
 * acknowledges them and asks again for blocks that stay away. The tests play the peer: they push
 * ranges, feed hand-made responses in, and read the requests that the callback collected. Time
 * stands still unless a test moves it, so deadlines can be checked to the millisecond. Pusher,
 * clock and collected requests belong to one fixture object, which GoogleTest builds anew for each
 * test. Many tests empty the collected list before the step they measure, so that an index or a
 * count refers to that step alone.
 */
#include "engine/p2p/source/DownloadPusher.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

namespace {

using mobilep2p::push::PushRequest;
using mobilep2p::push::PushResponse;
using plimo_p2p::detail::DownloadPusher;
using namespace std::chrono_literals;

// A pusher whose requests are kept, on a manual clock.
struct PusherFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the manual clock and the list
    // exist before the pusher and outlive it. The callback writes into the list, so keep the
    // pusher last.
    test::ManualClockScope clock;
    std::vector<PushRequest> sent;
    // Stores a copy of the request, because the reference is only promised for the length of the
    // call. Returning true lets the tests follow the path in which sending works.
    DownloadPusher pusher{[this](const PushRequest& request) {
        sent.push_back(request);
        return true;
    }};

    // Moves the clock and nothing else. The tests follow it with Tick, OnResponse or
    // SendOwedRequest to make the pusher act on the new time.
    void Advance(std::chrono::milliseconds by) { clock.clock().advance(by); }

    // Builds a response in the pusher's epoch at the moment of the call, so build it after the
    // push or stop it should belong to. A block of -1 carries no block and serves to confirm
    // sequences or report counts. The tag is the block plus 7, so block 0 must come back with tag
    // 7. Fields not set here keep their defaults.
    PushResponse Pushed(std::int32_t block, std::uint32_t counter, std::uint16_t accepted = 0) const {
        PushResponse response;
        response.pushedBlockIndex = block;
        response.tag = static_cast<std::uint16_t>(block + 7);
        response.responseCounter = counter;
        response.epoch = static_cast<std::uint16_t>(pusher.GetEpoch());
        response.acceptedSequence = accepted;
        return response;
    }

    // Counts 8 bytes for a range or an acknowledgement and 4 for a block number or a dropped
    // receipt. A request with 2 ranges, 3 blocks and 1 acknowledgement comes to 16 + 12 + 8 = 36.
    static std::size_t ListBytes(const PushRequest& request) {
        return request.newRanges.size() * 8 + request.blocksToAsk.size() * 4 + request.acknowledgements.size() * 8 +
               request.droppedReceipts.size() * 4;
    }
};

// 2500 blocks become 1024 + 1024 + 452, starting at 100, 1124 and 2148. The request counter goes
// up by one for each range, not for each request, hence 3 after a single request.
TEST_F(PusherFixture, PushRangeCutsRangesOfAtMost1024AndAnnouncesThemInOneRequest) {
    EXPECT_EQ(pusher.GetEpoch(), 0U);
    ASSERT_TRUE(pusher.PushRange(100, 2500));
    EXPECT_EQ(pusher.GetEpoch(), 1U);
    ASSERT_EQ(sent.size(), 1U);
    // A reference into the vector, good only until the next request is stored, since push_back may
    // move the elements. The checks that use it therefore stand before the second push.
    const PushRequest& request = sent[0];
    EXPECT_EQ(request.epoch, 1);
    EXPECT_EQ(request.firstNewSequence, 1);
    ASSERT_EQ(request.newRanges.size(), 3U);
    EXPECT_EQ(request.newRanges[0].firstBlock, 100U);
    EXPECT_EQ(request.newRanges[0].count, 1024U);
    EXPECT_EQ(request.newRanges[1].firstBlock, 1124U);
    EXPECT_EQ(request.newRanges[1].count, 1024U);
    EXPECT_EQ(request.newRanges[2].firstBlock, 2148U);
    EXPECT_EQ(request.newRanges[2].count, 452U);
    EXPECT_EQ(pusher.GetRequestCounter(), 3U);
    EXPECT_EQ(pusher.GetOutstanding(), 2500U);
    EXPECT_EQ(request.rate, PushRequest::kNoRate);

    // The peer confirms the first range; the next announcement starts after it.
    pusher.OnResponse(Pushed(-1, 0, 1));
    EXPECT_EQ(pusher.GetAcceptedSequence(), 1U);
    ASSERT_TRUE(pusher.PushRange(5000, 10));
    EXPECT_EQ(sent.back().firstNewSequence, 2);
    // Ranges the peer has not confirmed are announced again: sequences 2 and 3 from the first
    // push, then the new range as sequence 4.
    ASSERT_EQ(sent.back().newRanges.size(), 3U);
    EXPECT_EQ(sent.back().newRanges[2].firstBlock, 5000U);
}

TEST_F(PusherFixture, RefusesOversizedPushesAndEverythingOnceFailed) {
    // The limit is 32768 blocks, which is 32 ranges of 1024. One block more is refused whole: no
    // request goes out and the epoch stays at 0.
    EXPECT_FALSE(pusher.PushRange(0, 32769));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(pusher.GetEpoch(), 0U);
    ASSERT_TRUE(pusher.PushRange(0, 32768));
    EXPECT_EQ(pusher.GetRangeCount(), 32U);

    // Sequence 40 was never issued in this epoch.
    pusher.OnResponse(Pushed(-1, 0, 40));
    // Only sequences 1 to 32 exist at this point, so a confirmation of 40 puts the pusher into a
    // failed state in which pushes and ticks both return false.
    EXPECT_TRUE(pusher.HasFailed());
    EXPECT_FALSE(pusher.PushRange(40000, 1));
    EXPECT_FALSE(pusher.Tick());
}

TEST_F(PusherFixture, ResponsesOfLaterEpochsFailButOlderOnesAreTaken) {
    ASSERT_TRUE(pusher.PushRange(0, 10));
    // Epoch 0 lies before the current epoch 1. Block 3 still counts as arrived, taking the
    // outstanding blocks from 10 to 9, but the confirmation of sequence 1 is ignored.
    PushResponse older = Pushed(3, 1, 1);
    older.epoch = 0;
    pusher.OnResponse(older);
    EXPECT_FALSE(pusher.HasFailed());
    EXPECT_EQ(pusher.GetOutstanding(), 9U);
    EXPECT_EQ(pusher.GetAcceptedSequence(), 0U) << "an older epoch confirms nothing";

    PushResponse later = Pushed(-1, 2);
    // Epoch 2 has not been started by this pusher, so the response cannot answer anything it sent
    // and counts as a failure.
    later.epoch = 2;
    pusher.OnResponse(later);
    EXPECT_TRUE(pusher.HasFailed());
}

// A range goes away once two things hold: all its blocks have arrived and its sequence is
// confirmed. The first range gets its blocks before the confirmation, and so does the second,
// whose confirmation comes in a response without a block.
TEST_F(PusherFixture, ConfirmedCompleteRangesAreRemoved) {
    ASSERT_TRUE(pusher.PushRange(0, 2));
    ASSERT_TRUE(pusher.PushRange(2, 2));
    pusher.OnResponse(Pushed(0, 1));
    pusher.OnResponse(Pushed(1, 2));
    EXPECT_EQ(pusher.GetRangeCount(), 2U) << "complete but not confirmed";
    pusher.OnResponse(Pushed(2, 3, 1));
    EXPECT_EQ(pusher.GetRangeCount(), 1U);
    pusher.OnResponse(Pushed(3, 4, 1));
    EXPECT_EQ(pusher.GetRangeCount(), 1U) << "the second range is not confirmed yet";
    pusher.OnResponse(Pushed(-1, 5, 2));
    EXPECT_EQ(pusher.GetRangeCount(), 0U);
    EXPECT_EQ(pusher.GetOutstanding(), 0U);
}

TEST_F(PusherFixture, ReaskDelayFollowsPeerDelayAndResponseInterval) {
    // The delay in use before any response has given an interval or a peer delay. Other tests here
    // rely on the same 502 ms.
    EXPECT_EQ(pusher.ReaskDelayMs(), 502U);
    ASSERT_TRUE(pusher.PushRange(0, 100));
    pusher.OnResponse(Pushed(0, 1));
    EXPECT_EQ(pusher.GetResponseInterval(), -1) << "the first counter change only starts the clock";
    Advance(200ms);
    PushResponse second = Pushed(1, 2);
    second.peerDelay = 900;
    pusher.OnResponse(second);
    EXPECT_EQ(pusher.GetResponseInterval(), 200);
    EXPECT_EQ(pusher.GetPeerDelay(), 900);
    EXPECT_EQ(pusher.ReaskDelayMs(), 2000U);
    Advance(800ms);
    pusher.OnResponse(Pushed(2, 3));
    // The running mean weighs the old value five times and the new sample once: (1000 + 800) / 6 =
    // 300 ms.
    EXPECT_EQ(pusher.GetResponseInterval(), (5 * 200 + 800) / 6);
    EXPECT_EQ(pusher.GetPeerDelay(), 900) << "65535 leaves the delay alone";
}

TEST_F(PusherFixture, ReceiptsAreAcknowledgedTwiceThenDroppedOnceOld) {
    ASSERT_TRUE(pusher.PushRange(0, 100));
    // With the default timing a response is answered at once, so the acknowledgement is already in
    // the second request, with age 0.
    pusher.OnResponse(Pushed(0, 1));
    ASSERT_EQ(sent.size(), 2U);
    ASSERT_EQ(sent[1].acknowledgements.size(), 1U);
    EXPECT_EQ(sent[1].acknowledgements[0].blockIndex, 0U);
    EXPECT_EQ(sent[1].acknowledgements[0].tag, 7);
    EXPECT_EQ(sent[1].acknowledgements[0].ageMs, 0);
    EXPECT_EQ(sent[1].receiptCount, 1U);

    Advance(300ms);
    // 300 ms is past the 250 ms between periodic requests, so this tick repeats the
    // acknowledgement. The age is worked out again at each sending and now reads 300.
    ASSERT_TRUE(pusher.Tick());
    ASSERT_EQ(sent.size(), 3U);
    ASSERT_EQ(sent[2].acknowledgements.size(), 1U);
    EXPECT_EQ(sent[2].acknowledgements[0].ageMs, 300);
    EXPECT_TRUE(sent[2].droppedReceipts.empty());

    // Sent twice but only 550 ms old: E is unknown, so it waits for 500 ms.
    Advance(250ms);
    pusher.OnResponse(Pushed(1, 2));
    const PushRequest& third = sent.back();
    ASSERT_EQ(third.acknowledgements.size(), 1U);
    EXPECT_EQ(third.acknowledgements[0].blockIndex, 1U);
    // Receipts are numbered in order of arrival, from 0. Receipt 0 moves to the dropped list, so
    // the acknowledgements start at 1, and the base moves on with it.
    EXPECT_EQ(third.acknowledgementStart, 1U);
    ASSERT_EQ(third.droppedReceipts.size(), 1U);
    EXPECT_EQ(third.droppedReceipts[0], 0U);
    EXPECT_EQ(third.droppedStart, 0U);
    EXPECT_EQ(pusher.GetReceiptBase(), 1U);
    EXPECT_EQ(pusher.GetReceiptCount(), 1U);
}

TEST_F(PusherFixture, ABatchOfResponsesIsAnsweredByOneRequest) {
    constexpr auto kBatch = DownloadPusher::RequestTiming::kAfterBatch;
    ASSERT_TRUE(pusher.PushRange(0, 100));
    EXPECT_FALSE(pusher.SendOwedRequest()) << "nothing owed yet";
    // With this timing each response only notes that a request is owed. The acknowledgements pile
    // up until SendOwedRequest or another request takes them along.
    for (std::uint32_t block = 0; block < 5; ++block)
        pusher.OnResponse(Pushed(static_cast<std::int32_t>(block), block + 1), kBatch);
    ASSERT_EQ(sent.size(), 1U) << "the batch waits";
    Advance(3ms);
    ASSERT_TRUE(pusher.SendOwedRequest());
    ASSERT_EQ(sent.size(), 2U);
    ASSERT_EQ(sent[1].acknowledgements.size(), 5U);
    for (std::uint32_t block = 0; block < 5; ++block) {
        EXPECT_EQ(sent[1].acknowledgements[block].blockIndex, block);
        EXPECT_EQ(sent[1].acknowledgements[block].ageMs, 3) << "aged when sent";
    }
    EXPECT_EQ(sent[1].highestResponseCounter, 5U);
    EXPECT_FALSE(pusher.SendOwedRequest()) << "paid once";

    // A request that goes out for another reason carries the debt with it.
    pusher.OnResponse(Pushed(5, 6), kBatch);
    // This request is sent for block 50 but also settles what block 5 left owing, so the call
    // after it finds nothing to send and returns false.
    ASSERT_TRUE(pusher.RequestBlocks({50}));
    EXPECT_EQ(sent.size(), 3U);
    EXPECT_FALSE(pusher.SendOwedRequest());
    EXPECT_EQ(sent.size(), 3U);
}

TEST_F(PusherFixture, OldReceiptsGoOutWithTagAndAgeZero) {
    ASSERT_TRUE(pusher.PushRange(0, 10));
    pusher.OnResponse(Pushed(4, 1));
    // At an age of 65535 ms the receipt is still acknowledged, but tag and age both go out as 0.
    // The tag would otherwise be 4 + 7 = 11.
    Advance(65535ms);
    ASSERT_TRUE(pusher.Tick());
    ASSERT_EQ(sent.back().acknowledgements.size(), 1U);
    EXPECT_EQ(sent.back().acknowledgements[0].tag, 0);
    EXPECT_EQ(sent.back().acknowledgements[0].ageMs, 0);
}

TEST_F(PusherFixture, ReceiptsProcessedByThePeerMoveTheBase) {
    ASSERT_TRUE(pusher.PushRange(0, 10));
    for (std::int32_t block = 0; block < 4; ++block) pusher.OnResponse(Pushed(block, block + 1));
    PushResponse report = Pushed(-1, 5);
    // The peer has dealt with three of the four receipts held, so the base moves from 0 to 3 and
    // one receipt remains.
    report.receiptsProcessed = 3;
    pusher.OnResponse(report);
    EXPECT_EQ(pusher.GetReceiptBase(), 3U);
    EXPECT_EQ(pusher.GetReceiptCount(), 1U);
    // The same report is sent again with a larger count and an unchanged response counter. It is
    // still applied, but the base stops at 4, the number of receipts taken in.
    report.receiptsProcessed = 50;
    pusher.OnResponse(report);
    EXPECT_EQ(pusher.GetReceiptBase(), 4U) << "never past the receipts held";
}

TEST_F(PusherFixture, ListsStayWithinTheByteBudget) {
    ASSERT_TRUE(pusher.PushRange(0, 2000));
    // Every third block arrives, which leaves two skipped blocks in each gap. That gives 500
    // receipts and many blocks to ask for, so the lists compete for room in the same requests.
    for (std::int32_t block = 0; block < 1500; block += 3) pusher.OnResponse(Pushed(block, block + 1));
    std::vector<std::uint32_t> many(300);
    std::iota(many.begin(), many.end(), 1U);
    ASSERT_TRUE(pusher.RequestBlocks(many));
    for (int i = 0; i < 10; ++i) {
        Advance(300ms);
        pusher.Tick();
    }
    for (const PushRequest& request : sent) {
        // The limit covers all four lists together. 255 blocks to ask take 1020 bytes, which
        // leaves 280 bytes, or 35 acknowledgements.
        EXPECT_LE(ListBytes(request), 1300U);
        EXPECT_TRUE(request.FitsLimits());
    }
}

TEST_F(PusherFixture, ExplicitBlocksAreCutTo255AndDueReasksGoInDeadlineOrder) {
    std::vector<std::uint32_t> many(300);
    std::iota(many.begin(), many.end(), 0U);
    ASSERT_TRUE(pusher.RequestBlocks(many));
    ASSERT_EQ(sent.back().blocksToAsk.size(), 255U);
    EXPECT_EQ(sent.back().blocksToAsk.back(), 254U);

    // Blocks 0 and 1 are skipped when 2 arrives; once due they are asked again.
    ASSERT_TRUE(pusher.PushRange(0, 10));
    pusher.OnResponse(Pushed(2, 1));
    // One millisecond short of the delay. A request does go out, since more than 250 ms have
    // passed, but it asks for no blocks.
    Advance(501ms);
    ASSERT_TRUE(pusher.Tick());
    EXPECT_TRUE(sent.back().blocksToAsk.empty()) << "not due before 502 ms";
    Advance(1ms);
    sent.clear();
    // Block 5 skips 3 and 4 at this very moment, so their deadlines are still ahead and only 0 and
    // 1 are asked for.
    pusher.OnResponse(Pushed(5, 2));
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].blocksToAsk, (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(PusherFixture, StalledRangeAsksUpTo64BlocksAfterItsHighest) {
    ASSERT_TRUE(pusher.PushRange(0, 200));
    pusher.OnResponse(Pushed(9, 1));
    Advance(502ms);
    sent.clear();
    ASSERT_TRUE(pusher.Tick());
    ASSERT_EQ(sent.size(), 1U);
    std::vector<std::uint32_t> skipped(9);
    std::iota(skipped.begin(), skipped.end(), 0U);
    EXPECT_EQ(sent[0].blocksToAsk, skipped) << "0..8 were due behind 9";
    // The stall added 10..73 with a fresh deadline; they come up first next
    // time, ahead of 0..8 that were just asked again.
    Advance(502ms);
    ASSERT_TRUE(pusher.Tick());
    std::vector<std::uint32_t> expected;
    // 64 blocks from 10 end at 73, although 190 blocks of the range lie beyond block 9.
    for (std::uint32_t block = 10; block < 74; ++block) expected.push_back(block);
    expected.insert(expected.end(), skipped.begin(), skipped.end());
    EXPECT_EQ(sent.back().blocksToAsk, expected);
}

TEST_F(PusherFixture, TickSendsEvery250MsWhileSomethingIsOpen) {
    ASSERT_TRUE(pusher.Tick());
    EXPECT_TRUE(sent.empty()) << "nothing outstanding, no receipts";
    ASSERT_TRUE(pusher.PushRange(0, 5));
    sent.clear();
    // The interval runs from the request that announced the push: nothing at 249 ms, one request
    // at 250 ms.
    Advance(249ms);
    pusher.Tick();
    EXPECT_TRUE(sent.empty());
    Advance(1ms);
    pusher.Tick();
    EXPECT_EQ(sent.size(), 1U);
}

TEST_F(PusherFixture, RateAndBusyLimits) {
    struct Case {
        std::int32_t rate;
        std::int32_t stored;
        std::uint16_t wire;
    };
    // Rates above 65534 are cut to it, which keeps 65535 on the wire for a negative rate, stored
    // as -1.
    for (const Case& c : {Case{70000, 65534, 65534}, Case{-5, -1, 65535}, Case{300, 300, 300}}) {
        pusher.SetRate(c.rate);
        EXPECT_EQ(pusher.GetRate(), c.stored);
        // An empty list still sends a request, which is how the new rate becomes visible here.
        pusher.RequestBlocks({});
        EXPECT_EQ(sent.back().rate, c.wire);
    }
    ASSERT_TRUE(pusher.PushRange(0, 200));
    EXPECT_FALSE(pusher.IsBusy());
    // 200 outstanding blocks do not yet count as busy; one more does.
    ASSERT_TRUE(pusher.PushRange(200, 1));
    EXPECT_TRUE(pusher.IsBusy());
}

TEST_F(PusherFixture, StopReturnsWhatIsMissingAndStartsANewEpoch) {
    std::vector<std::uint32_t> back;
    pusher.Stop(back);
    EXPECT_TRUE(sent.empty()) << "nothing to stop";

    ASSERT_TRUE(pusher.PushRange(10, 5));
    pusher.OnResponse(Pushed(11, 1, 1));
    sent.clear();
    pusher.Stop(back);
    // Block 11 arrived, so the other four of 10 to 14 are handed back for the caller to fetch
    // another way.
    EXPECT_EQ(back, (std::vector<std::uint32_t>{10, 12, 13, 14}));
    ASSERT_EQ(sent.size(), 1U);
    // The stop sends one request without ranges under the next epoch. Counters, confirmations and
    // receipts start from zero with it.
    EXPECT_EQ(sent[0].epoch, 2);
    EXPECT_TRUE(sent[0].newRanges.empty());
    EXPECT_EQ(pusher.GetRequestCounter(), 0U);
    EXPECT_EQ(pusher.GetAcceptedSequence(), 0U);
    EXPECT_EQ(pusher.GetOutstanding(), 0U);
    EXPECT_EQ(pusher.GetReceiptCount(), 0U);
    EXPECT_FALSE(pusher.IsBusy());
    sent.clear();
    Advance(1000ms);
    pusher.Tick();
    EXPECT_TRUE(sent.empty()) << "a stopped pusher stops asking";
}

TEST_F(PusherFixture, AWindowAnnouncesWhatFitsAndMoreAsBlocksArriveOrAreLost) {
    pusher.SetWindow(8);
    ASSERT_TRUE(pusher.PushRange(0, 40));
    // A quarter of 8 is 2, so 40 blocks make 20 ranges. All are numbered and count as outstanding
    // at once, but only four fit the window of 8 blocks.
    EXPECT_EQ(pusher.GetRequestCounter(), 20U) << "ranges of a quarter of the window";
    EXPECT_EQ(pusher.GetOutstanding(), 40U);
    const auto firsts = [](const PushRequest& request) {
        std::vector<std::uint32_t> blocks;
        for (const auto& range : request.newRanges) blocks.push_back(range.firstBlock);
        return blocks;
    };
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(firsts(sent[0]), (std::vector<std::uint32_t>{0, 2, 4, 6}));
    EXPECT_EQ(pusher.GetInFlight(), 8U);

    // The peer took all four; one block frees too little room, two free a range.
    pusher.OnResponse(Pushed(0, 1, 4));
    EXPECT_TRUE(sent.back().newRanges.empty());
    pusher.OnResponse(Pushed(1, 2, 4));
    EXPECT_EQ(sent.back().firstNewSequence, 5);
    EXPECT_EQ(firsts(sent.back()), (std::vector<std::uint32_t>{8}));

    // Block 2, skipped by 3, is presumed lost and no longer held on the way.
    pusher.OnResponse(Pushed(3, 3, 5));
    // Block 3 arrived and block 2 is written off, which frees two places, enough for the range at
    // 10. Blocks 4 to 11 are then on the way, which is 8 again.
    EXPECT_EQ(firsts(sent.back()), (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(pusher.GetInFlight(), 8U);

    // Held-back ranges are handed back on a stop like announced ones.
    std::vector<std::uint32_t> back;
    pusher.Stop(back);
    // Blocks 0, 1 and 3 arrived, so 40 - 3 = 37 come back. Block 2 is among them, since being
    // presumed lost does not make it received.
    EXPECT_EQ(back.size(), 37U);
    EXPECT_TRUE(sent.back().newRanges.empty());
}

TEST_F(PusherFixture, TickAnnouncesHeldBackRangesOnceTheWindowHasRoom) {
    ASSERT_TRUE(pusher.PushRange(0, 8));
    // The window applies to pushes made after it is set. The first push stays one range of 8
    // blocks, twice the new window, so nothing of the second push can be announced yet.
    pusher.SetWindow(4);
    ASSERT_TRUE(pusher.PushRange(8, 8));
    EXPECT_EQ(sent.back().newRanges.size(), 1U) << "the unwindowed run took the window whole";
    for (std::int32_t block = 0; block < 8; ++block) pusher.OnResponse(Pushed(block, block + 1, 1));
    sent.clear();
    // The responses announced more already; the tick finds the rest.
    pusher.SetWindow(16);
    ASSERT_TRUE(pusher.Tick());
    ASSERT_EQ(sent.size(), 1U);
    // With a window of 4 the responses had brought blocks 8 to 11 on the way. The wider window
    // lets 12 to 15 join them. The clock has not moved, so the periodic interval plays no part.
    EXPECT_EQ(pusher.GetInFlight(), 8U);
}

TEST_F(PusherFixture, SkippedBlocksOfAPacedPushAreAskedAgainAfterAboutOneRoundTrip) {
    pusher.SetWindow(64);
    // A quarter of 64 gives four ranges of 16 blocks, and all four are announced at once. Block 16
    // is thus the first block of the second range.
    ASSERT_TRUE(pusher.PushRange(0, 64));
    EXPECT_EQ(pusher.GetRoundTripNs(), -1);
    Advance(20ms);
    pusher.OnResponse(Pushed(0, 1));
    EXPECT_EQ(pusher.GetRoundTripNs(), 20'000'000);
    pusher.OnResponse(Pushed(2, 2));
    sent.clear();
    Advance(19ms);
    ASSERT_TRUE(pusher.Tick());
    EXPECT_TRUE(sent.empty()) << "not due within the round trip";
    Advance(1ms);
    ASSERT_TRUE(pusher.Tick());
    ASSERT_EQ(sent.size(), 1U) << "due re-asks go out without waiting for a block";
    EXPECT_EQ(sent[0].blocksToAsk, (std::vector<std::uint32_t>{1}));

    // A block of the second range means the rest of the first was lost; its
    // first block, 40 ms after the announcement, raised the round trip.
    pusher.OnResponse(Pushed(16, 3));
    // The old value counts seven times and the new sample once: (140 + 40) / 8 = 22.5 ms. The 23
    // ms that follow are just enough to make blocks 3 to 15 due.
    EXPECT_EQ(pusher.GetRoundTripNs(), (7 * 20'000'000 + 40'000'000) / 8);
    Advance(23ms);
    sent.clear();
    ASSERT_TRUE(pusher.Tick());
    ASSERT_EQ(sent.size(), 1U);
    std::vector<std::uint32_t> tail(13);
    std::iota(tail.begin(), tail.end(), 3U);
    EXPECT_EQ(sent[0].blocksToAsk, tail) << "block 1, asked 23 ms ago, is not due again yet";
}

// Blocks 0 to 9 of a paced range arrive `gap` apart and the rest never
// comes: the tail is asked again once nothing came for `stall`, a few round
// trips, and a block asked again and lost once more waits as long again,
// then twice as long.
struct TailStall {
    std::chrono::milliseconds gap;
    std::chrono::milliseconds stall;
};

// Joins the collecting fixture with the timing pairs, so that the test below runs once for each
// pair.
class PacedTailFixture : public PusherFixture, public ::testing::WithParamInterface<TailStall> {};

TEST_P(PacedTailFixture, ATailThatStopsComingIsAskedAgainAfterAFewRoundTrips) {
    const auto [gap, stall] = GetParam();
    pusher.SetWindow(64);
    ASSERT_TRUE(pusher.PushRange(0, 16));
    for (std::int32_t block = 0; block < 10; ++block) {
        Advance(gap);
        pusher.OnResponse(Pushed(block, static_cast<std::uint32_t>(block + 1), 1));
    }
    // The stall delay has to be the shorter one, or the waits below would not show that the stall
    // is what triggers the asking.
    ASSERT_LT(pusher.StallDelayNs(), static_cast<std::int64_t>(pusher.ReaskDelayMs()) * 1'000'000);
    sent.clear();
    Advance(stall - 1ms);
    ASSERT_TRUE(pusher.Tick());
    EXPECT_TRUE(sent.empty()) << "a pause shorter than the stall is no loss";
    Advance(1ms);
    ASSERT_TRUE(pusher.Tick());
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].blocksToAsk, (std::vector<std::uint32_t>{10, 11, 12, 13, 14, 15}));
    // Ten blocks arrived and the six asked again no longer count, so the whole window is free for
    // other ranges.
    EXPECT_EQ(pusher.GetInFlight(), 0U) << "the lost tail holds no room in the window";

    for (std::int32_t block = 10; block < 15; ++block) {
        pusher.OnResponse(Pushed(block, static_cast<std::uint32_t>(block + 1), 1));
    }
    sent.clear();
    Advance(stall);
    ASSERT_TRUE(pusher.Tick());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().blocksToAsk, (std::vector<std::uint32_t>{15}));

    // Still lost: each further ask waits twice as long, so a peer that went
    // silent is not asked ever faster.
    sent.clear();
    // For the 20 ms stall the asks for block 15 come after 20 ms of silence, 20 ms later and then
    // 40 ms later. This step stops 1 ms before the last of them.
    Advance(2 * stall - 1ms);
    ASSERT_TRUE(pusher.Tick());
    EXPECT_TRUE(sent.empty());
    Advance(1ms);
    ASSERT_TRUE(pusher.Tick());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().blocksToAsk, (std::vector<std::uint32_t>{15}));
}

INSTANTIATE_TEST_SUITE_P(RoundTrips, PacedTailFixture,
                         ::testing::Values(
                             // A fast peer: the floor that covers a busy host's scheduler.
                             TailStall{1ms, 20ms},
                             // A peer paced at 100 blocks a second: four of its gaps.
                             TailStall{10ms, 40ms}),
                         [](const ::testing::TestParamInfo<TailStall>& info) {
                             // Gives the names 1msApart and 10msApart. GoogleTest needs them to be
                             // unique and made of letters, digits and underscores, so a further
                             // pair needs a gap of its own.
                             return std::to_string(info.param.gap.count()) + "msApart";
                         });

// Uses no fixture, because the fixture always supplies a callback. RequestBlocks returns false as
// no request can go out, while PushRange still returns true, so its result does not tell whether
// an announcement was sent.
TEST(DownloadPusherTest, WithoutCallbackNothingIsSent) {
    test::ManualClockScope clock;
    DownloadPusher pusher{nullptr};
    EXPECT_FALSE(pusher.RequestBlocks({1, 2}));
    EXPECT_TRUE(pusher.PushRange(0, 3));
}

}  // namespace
