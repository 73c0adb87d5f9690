/*
 * Checks one segment on its own: how a block's state goes from 0 through a count of outstanding
 * requests to received, and what follows for completion, HTTP runs, expiry and missing data. Tests
 * change state through SetBlockState, MarkRequested, RefreshRequest or MarkFiller and read it back
 * with Entry, which answers even before the segment holds block states. Received is final, and a
 * complete or cancelled segment refuses further changes. Tests that let time pass create a
 * ManualClockScope before the first request, since request times and expiry are read from that
 * clock.
 */
#include "engine/p2p/file/Segment.h"

#include "TickControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using plimo_p2p::detail::BlockEntry;
using plimo_p2p::detail::RequestSlot;
using plimo_p2p::detail::Segment;

constexpr std::int32_t kReceived = BlockEntry::kReceived;

// Takes the block's number in the file, not its index in the segment, and reports a number the
// segment does not hold as a failed expectation. The result is a copy, so it keeps its values if
// the segment changes later.
BlockEntry EntryAt(const Segment& segment, std::int32_t block) {
    EXPECT_TRUE(segment.Holds(block));
    return segment.Entry(block);
}

// A segment at block 0 whose blocks carry `states` (255 marks received).
Segment SegmentWithStates(const std::vector<std::int32_t>& states) {
    Segment segment(0, static_cast<std::int64_t>(states.size()) * Segment::kBlockSize);
    // Zero is skipped because a new block already has that state, so a list of zeros gives a
    // segment without block states.
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i] != 0) segment.SetBlockState(static_cast<std::int32_t>(i), states[i]);
    return segment;
}

TEST(SegmentTest, ReceivingOutOfOrderCompletesOnTheFirstBlock) {
    // Starts at block 1 and is one and a half blocks long; the half block still counts, which
    // makes two.
    Segment segment(1024, 1536);
    EXPECT_EQ(segment.FirstBlock(), 1);
    EXPECT_EQ(segment.BlockCount(), 2);
    EXPECT_FALSE(segment.HasEntries()) << "no block state before the first request";
    EXPECT_EQ(segment.Entry(1).block, 1);
    EXPECT_EQ(segment.Entry(2).block, 2);

    EXPECT_TRUE(segment.SetBlockState(2, kReceived));
    // Block 2 came before block 1, so nothing is contiguous from the segment's start yet, while
    // the highest received block already moves to 2.
    EXPECT_EQ(segment.LastContiguous(), -1);
    EXPECT_EQ(segment.HighestReceived(), 2);
    EXPECT_FALSE(segment.IsComplete());
    EXPECT_FALSE(segment.SetBlockState(2, kReceived)) << "a block is received once";
    EXPECT_FALSE(segment.SetBlockState(2, 3)) << "a received block never goes back";
    EXPECT_EQ(segment.ReceivedCount(), 1);

    EXPECT_TRUE(segment.SetBlockState(1, kReceived));
    // Filling the hole carries the contiguous mark past block 1 to block 2, which was waiting, and
    // that completes the segment.
    EXPECT_EQ(segment.LastContiguous(), 2);
    EXPECT_EQ(segment.ReceivedCount(), 2);
    EXPECT_TRUE(segment.IsComplete());
    EXPECT_FALSE(segment.SetBlockState(1, kReceived));
}

TEST(SegmentTest, SettingTheSameStateAgainChangesNothing) {
    Segment segment(0, 4096);
    EXPECT_TRUE(segment.SetBlockState(1, 3));
    EXPECT_FALSE(segment.SetBlockState(1, 3));
    // The result says whether something changed. Going back to 0 is a change and is allowed as
    // long as the block has not been received.
    EXPECT_TRUE(segment.SetBlockState(1, 0));
    EXPECT_EQ(segment.ReceivedCount(), 0);
}

// Every operation refuses a cancelled or complete segment and a block outside.
TEST(SegmentTest, ClosedSegmentsAndForeignBlocksAreLeftAlone) {
    struct Subject {
        const char* name;
        std::function<void(Segment&)> prepare;
        std::int32_t block;
    };
    // The segment holds blocks 4 to 7, so 3 and 8 are its nearest neighbours outside, while the
    // two closed segments are tried with a block of their own.
    const std::vector<Subject> subjects = {
        {"cancelled", [](Segment& s) { s.Cancel(); }, 4},
        {"complete",
         [](Segment& s) {
             for (std::int32_t b = 4; b < 8; ++b) s.SetBlockState(b, kReceived);
         },
         5},
        {"block before", [](Segment&) {}, 3},
        {"block after", [](Segment&) {}, 8},
    };
    for (const Subject& subject : subjects) {
        SCOPED_TRACE(subject.name);
        Segment segment(4096, 4096);
        subject.prepare(segment);
        // Copies taken after the preparation step, so the loop at the end compares against the
        // closed state and not against a new segment.
        std::vector<BlockEntry> before;
        for (std::int32_t b = 4; b < 8; ++b) before.push_back(segment.Entry(b));
        std::int32_t state = -7, first = -7, count = -7, level = -1;
        std::uint32_t requestTime = 7;
        std::uint64_t filler = 7;
        std::vector<RequestSlot> window;
        EXPECT_FALSE(segment.SetBlockState(subject.block, 1));
        EXPECT_FALSE(segment.MarkFiller(subject.block, 9));
        // A refused release returns 0, the same as a block with no request left, so the caller
        // cannot tell the two apart from this result.
        EXPECT_EQ(segment.ReleaseRequest(subject.block), 0);
        EXPECT_FALSE(segment.GetBlockState(subject.block, state, requestTime, count));
        EXPECT_FALSE(segment.RefreshRequest(subject.block, 100));
        // These calls work on the segment as a whole, so a foreign block number gives them no
        // reason to refuse; only a closed segment does.
        if (segment.IsCancelled() || segment.IsComplete()) {
            EXPECT_EQ(segment.MarkRequested(4, 2), 0);
            EXPECT_EQ(segment.FindRun(true, 0, first, count, filler), 0);
            EXPECT_EQ(segment.PickForPeer(window, 16, true, 0, true, 0, level, 0, false), 0);
            EXPECT_EQ(segment.ExpireRequests(), 0);
            // Also holds for the cancelled segment, where nothing arrived: once cancelled, its
            // blocks no longer count as missing.
            EXPECT_FALSE(segment.HasMissing(0, 1 << 20));
            EXPECT_FALSE(segment.IsUntouched());
        } else {
            // A run outside the segment gives -1, whereas a closed segment gives 0 as above.
            EXPECT_EQ(segment.MarkRequested(subject.block, 1), -1);
        }
        EXPECT_TRUE(window.empty());
        for (std::int32_t b = 4; b < 8; ++b) {
            const BlockEntry& was = before[static_cast<std::size_t>(b - 4)];
            EXPECT_EQ(segment.Entry(b).state, was.state);
            EXPECT_EQ(segment.Entry(b).requestTime, was.requestTime);
            EXPECT_EQ(segment.Entry(b).fillerSource, was.fillerSource);
        }
    }
}

TEST(SegmentTest, HttpRunsTimeOutSoonerInTheHeadSegment) {
    test::ManualClockScope clock;
    struct Case {
        std::int64_t start;
        std::vector<std::int32_t> timeouts;
    };
    // In the segment at byte 0 the time-outs are 500 plus 5 for each block into the run; in the
    // later segment they are 1000 plus 30. The step counts from the start of the run: its first
    // block gets the bare 500 or 1000 although it is the segment's third.
    for (const Case& c : {Case{0, {500, 505, 510, 515}}, Case{1 << 20, {1000, 1030, 1060, 1090}}}) {
        SCOPED_TRACE(c.start);
        Segment segment(c.start, 8 * Segment::kBlockSize);
        const std::int32_t first = segment.FirstBlock();
        EXPECT_FALSE(segment.Touched());
        EXPECT_EQ(segment.MarkRequested(first + 2, 4), 4);
        EXPECT_TRUE(segment.Touched());
        const std::uint32_t now = common::GetTickCount();
        for (std::int32_t i = 0; i < 4; ++i) {
            const BlockEntry& entry = EntryAt(segment, first + 2 + i);
            EXPECT_EQ(entry.state, 1);
            EXPECT_EQ(entry.timeout, c.timeouts[static_cast<std::size_t>(i)]);
            // A clock reading of 0 is stored as 1, since 0 in this field means that no request is
            // out.
            EXPECT_EQ(entry.requestTime, now == 0 ? 1u : now);
        }
        // The run covers first + 2 to first + 5, so the blocks on either side must keep state 0.
        EXPECT_EQ(EntryAt(segment, first + 1).state, 0);
        EXPECT_EQ(EntryAt(segment, first + 6).state, 0);
    }
}

TEST(SegmentTest, HttpRunsOutsideTheSegmentAreRefused) {
    struct Case {
        std::int32_t block;
        std::int32_t count;
        std::int32_t result;
    };
    // Blocks 4 to 7.
    for (const Case& c : {Case{3, 2, -1}, Case{6, 3, -1}, Case{4, -1, -1}, Case{4, 4, 4}, Case{7, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.block) + "+" + std::to_string(c.count));
        Segment segment(4096, 4096);
        // 3+2 begins one block early and 6+3 would end at block 8, one too far; neither is cut to
        // fit. 4+4 fills the segment exactly and 7+1 takes its last block.
        EXPECT_EQ(segment.MarkRequested(c.block, c.count), c.result);
        // A refused run must not mark the segment as touched.
        EXPECT_EQ(segment.Touched(), c.result > 0);
    }
}

// A block counted up to 255 would read as received and never be fetched.
TEST(SegmentTest, HttpRunsCountRequestsPastThePeerBoundButNeverToReceived) {
    Segment segment(0, 4 * Segment::kBlockSize);
    segment.SetBlockState(0, 126);
    segment.SetBlockState(1, 254);
    segment.SetBlockState(2, kReceived);
    segment.SetBlockState(3, 253);
    // The two runs take block 0 from 126 to 128, past the 127 at which peer picks stop. Block 3
    // goes from 253 to 254 and stays there, as does block 1, because one more would equal the
    // received state.
    segment.MarkRequested(0, 4);
    segment.MarkRequested(0, 4);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).state, 128);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).state, 254);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 2).state, kReceived);
    // A run may pass over a received block but must not give it a request time.
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 2).requestTime, 0u);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 3).state, 254);
    EXPECT_EQ(segment.ReceivedCount(), 1);
    EXPECT_FALSE(segment.IsComplete());
}

TEST(SegmentTest, FindRunSpansShortGaps) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> states;
        // When set, blocks with requests out may be part of the run; otherwise only blocks at
        // state 0 are wanted.
        bool allowRequested;
        std::int32_t from;
        std::int32_t first;  // -1: no run
        std::int32_t count;
    };
    // From block 0 the run takes 0, 2 and 5 and spans the gaps at 1 and at 3 and 4, which makes 6
    // blocks. The three received blocks at 6 to 8 are too many to span, so block 9 stays out.
    const std::vector<std::int32_t> mixed = {0, kReceived, 0,         kReceived, kReceived,
                                             0, kReceived, kReceived, kReceived, 0};
    // The count includes received blocks that were spanned, but a run ends on a wanted block:
    // {received, 0, 0, received} gives 2, not 3. In a fresh run a requested block ends it, so {0,
    // 1, 1, 1, 0} gives 1.
    const std::vector<Case> cases = {
        {"gaps of one and two are spanned", mixed, false, 0, 0, 6},
        {"a gap of three ends the run", {0, 0, kReceived, kReceived, kReceived, 0}, false, 0, 0, 2},
        {"requested blocks end a fresh run", {0, 1, 1, 1, 0}, false, 0, 0, 1},
        {"requested blocks count when allowed", {0, 1, 1, kReceived, 5, 0}, true, 0, 0, 6},
        {"allowed runs still stop at received gaps", {1, kReceived, kReceived, kReceived, 1}, true, 0, 0, 1},
        {"the scan starts at from", mixed, false, 3, 5, 1},
        {"from before the next needed block", {kReceived, kReceived, 2, 0, 0}, true, 0, 2, 3},
        {"a gap at the segment end is not taken", {kReceived, 0, 0, kReceived}, false, 0, 1, 2},
        {"nothing usable", {1, 1, kReceived}, false, 0, -1, 0},
        {"from past the end", {0, 0}, false, 2, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Segment segment = SegmentWithStates(c.states);
        std::int32_t first = -1, count = 0;
        std::uint64_t filler = 0;
        EXPECT_EQ(segment.FindRun(c.allowRequested, c.from, first, count, filler), c.count);
        // Without a run only the count is checked; `first` has no expected value then.
        if (c.first < 0) continue;
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(count, c.count);
    }
}

TEST(SegmentTest, FindRunReportsTheFillerSourceOfItsFirstBlock) {
    Segment segment(1 << 20, 8 * Segment::kBlockSize);
    const std::int32_t base = segment.FirstBlock();
    // Marking filler leaves the block at state 0, so it can still be part of a run.
    segment.MarkFiller(base + 2, 77);
    segment.MarkFiller(base + 3, 88);
    segment.SetBlockState(base, kReceived);
    segment.SetBlockState(base + 1, kReceived);
    std::int32_t first = 0, count = 0;
    std::uint64_t filler = 0;
    // Blocks base + 2 to base + 7 make 6. The run holds filler from two sources, and the one
    // reported belongs to its first block, so 77 and not 88.
    EXPECT_EQ(segment.FindRun(false, 0, first, count, filler), 6);
    EXPECT_EQ(first, base + 2);
    EXPECT_EQ(filler, 77u);
}

TEST(SegmentTest, ExpireRequestsTakesBackLostRequestsOnly) {
    test::ManualClockScope clock;
    Segment segment(0, 4 * Segment::kBlockSize);
    segment.RefreshRequest(0, 100);  // state 1
    segment.RefreshRequest(1, 100);
    segment.SetBlockState(1, 2);
    // Its time-out of 500 has not run out at 100 ms, so this request must survive the sweep.
    segment.RefreshRequest(2, 500);
    test::advanceTicks(clock, 100);
    // Exactly 100 ms counts as late. One call takes back one request from each late block: block 0
    // drops to 0 and is cleared, while block 1 drops from 2 to 1 and keeps its request time, which
    // is why the next call finds it late at once.
    EXPECT_EQ(segment.ExpireRequests(), 2);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).state, 0);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).requestTime, 0u);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).timeout, 0);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).state, 1);
    EXPECT_NE(segment.Entry(segment.FirstBlock() + 1).requestTime, 0u);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 2).state, 1);
    EXPECT_EQ(segment.ExpireRequests(), 1) << "the second request of block 1 is just as late";
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).state, 0);
}

TEST(SegmentTest, ReleaseAndFillerMarksTakeBackOneRequest) {
    test::ManualClockScope clock;
    Segment segment(0, 4 * Segment::kBlockSize);
    segment.RefreshRequest(0, 300);
    segment.SetBlockState(0, 2);
    // The result is the number of requests left. The time and time-out are cleared only when it
    // reaches 0, and a further release stays at 0 instead of going below.
    EXPECT_EQ(segment.ReleaseRequest(0), 1);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).timeout, 300) << "a request is still out";
    EXPECT_EQ(segment.ReleaseRequest(0), 0);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).requestTime, 0u);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).timeout, 0);
    EXPECT_EQ(segment.ReleaseRequest(0), 0);
    segment.SetBlockState(3, kReceived);
    // A received block returns its state unchanged, so the result is not a request count in that
    // case.
    EXPECT_EQ(segment.ReleaseRequest(3), kReceived);

    segment.RefreshRequest(1, 300);
    // Does two things at once: it remembers the source and takes back the request that brought the
    // filler, so the block can be asked for again.
    EXPECT_TRUE(segment.MarkFiller(1, 42));
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).fillerSource, 42u);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).state, 0);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).requestTime, 0u);
    segment.RefreshRequest(1, 300);
    EXPECT_TRUE(segment.MarkFiller(1, 42)) << "the same source's filler on a resend is filler again";
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).state, 0);
    segment.RefreshRequest(1, 300);
    // A second source is refused as a whole: its id is not stored and the request stays out at
    // state 1.
    EXPECT_FALSE(segment.MarkFiller(1, 43)) << "the first filler source stays";
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).fillerSource, 42u);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).state, 1);
}

TEST(SegmentTest, RefreshRequestRenewsTheRequest) {
    test::ManualClockScope clock;
    Segment segment(0, 4 * Segment::kBlockSize);
    segment.SetBlockState(3, kReceived);
    // Returns true because the block belongs to an open segment, although a received block gets
    // neither a request time nor a time-out.
    EXPECT_TRUE(segment.RefreshRequest(3, 100));
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 3).requestTime, 0u);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 3).timeout, 0);

    EXPECT_TRUE(segment.RefreshRequest(0, 300));
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).state, 1);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).timeout, 300);
    // Moves the clock so that the renewed request time differs from the one set by the first
    // refresh.
    test::advanceTicks(clock, 50);
    EXPECT_TRUE(segment.RefreshRequest(0, 0));
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).state, 1);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).timeout, 300) << "0 keeps the time-out";
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).requestTime, plimo_p2p::detail::NowTick());
    // A refresh raises a count of 0 to 1 but leaves a higher one alone; here only the time and the
    // time-out change.
    segment.SetBlockState(0, 4);
    EXPECT_TRUE(segment.RefreshRequest(0, 700));
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).state, 4);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).timeout, 700);
}

// A tick of 0 means "unset": a request made at that reading is stored as 1.
TEST(SegmentTest, RequestsMadeAtTickZeroStillCount) {
    test::ManualClockScope clock;
    test::advanceTickTo(clock, 0);
    ASSERT_EQ(common::GetTickCount(), 0u);
    Segment segment(0, 4 * Segment::kBlockSize);
    segment.RefreshRequest(0, 100);
    segment.MarkRequested(1, 1);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).requestTime, 1u);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).requestTime, 1u);
    // The request is stored as made at tick 1, so at tick 101 its age is exactly the 100 it was
    // given; one tick earlier it would not be late. Block 1 has the longer time-out of an HTTP run
    // and is not taken back.
    test::advanceTicks(clock, 101);
    EXPECT_EQ(segment.ExpireRequests(), 1);
}

TEST(SegmentTest, HasMissingLooksOnlyAtTheSegmentsOwnBlocks) {
    // Blocks 4 to 11; 4, 5 and 8 received.
    Segment segment(4096, 8192);
    segment.SetBlockState(4, kReceived);
    segment.SetBlockState(5, kReceived);
    segment.SetBlockState(8, kReceived);
    struct Case {
        std::int64_t offset;
        std::int64_t length;
        bool missing;
    };
    // Ranges are cut to the segment: 0+6144 also covers blocks 0 to 3, but only 4 and 5 count
    // here. 8192+1024 is just block 8, and one byte more reaches missing block 9. A length of -1
    // finds nothing here, unlike in the list, where it runs to the end of the file.
    const std::vector<Case> cases = {
        {0, 4096, false}, {0, 6144, false},       {4096, 2048, false},     {8192, 1024, false},
        {8192, 1, false}, {8192, 1025, true},     {9216, 1, true},         {0, 0, false},
        {0, -1, false},   {10000, 1 << 20, true}, {20000, 1 << 20, false}, {12288, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        EXPECT_EQ(segment.HasMissing(c.offset, c.length), c.missing);
    }
}

TEST(SegmentTest, UntouchedUntilSomethingIsAskedOrArrives) {
    struct Case {
        const char* name;
        std::function<void(Segment&)> act;
        bool untouched;
    };
    // A received block counts only if it is the first: block 6 arriving leaves the segment
    // untouched, while block 4 does not. An HTTP run counts wherever it lies, as the one on block
    // 6 shows.
    const std::vector<Case> cases = {
        {"fresh", [](Segment&) {}, true},
        {"HTTP run", [](Segment& s) { s.MarkRequested(6, 1); }, false},
        {"first block received", [](Segment& s) { s.SetBlockState(4, kReceived); }, false},
        {"first block asked", [](Segment& s) { s.SetBlockState(4, 1); }, false},
        {"later block received", [](Segment& s) { s.SetBlockState(6, kReceived); }, true},
        {"peer pick",
         [](Segment& s) {
             std::vector<RequestSlot> window;
             std::int32_t level = -1;
             s.PickForPeer(window, 1, false, 0, false, 0, level, 0, false);
         },
         false},
        {"pick that finds no room",
         [](Segment& s) {
             // The 16 slots already fill the capacity of 16, so the pick takes no block and must
             // not mark the segment as touched.
             std::vector<RequestSlot> window(16);
             std::int32_t level = -1;
             s.PickForPeer(window, 16, false, 0, false, 0, level, 0, false);
         },
         true},
        {"cancelled", [](Segment& s) { s.Cancel(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Segment segment(4096, 8192);
        c.act(segment);
        EXPECT_EQ(segment.IsUntouched(), c.untouched);
    }
}

TEST(SegmentTest, CancelAnswersTrueOnceAndAlwaysWhenComplete) {
    Segment open(0, 2048);
    // True on the call that cancels an open segment and false on a repeat.
    EXPECT_TRUE(open.Cancel());
    EXPECT_TRUE(open.IsCancelled());
    EXPECT_FALSE(open.Cancel());

    Segment done(0, 2048);
    done.SetBlockState(0, kReceived);
    done.SetBlockState(1, kReceived);
    // A complete segment answers true on a repeat as well, so true alone does not show that this
    // call stopped anything.
    EXPECT_TRUE(done.Cancel());
    EXPECT_TRUE(done.Cancel());
}

}  // namespace
