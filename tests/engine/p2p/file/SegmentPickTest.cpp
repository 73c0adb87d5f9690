/*
 * Checks which blocks a segment hands to a peer, and when a block that was already asked for may
 * be asked for again. PickedBlocks runs one PickForPeer call and returns the blocks it added to
 * the request window, while CanRerequest is tested directly for the exact limits. Counts, request
 * times and time-outs stay in the segment between calls, so within a test each pick builds on what
 * the previous one left. Tests that depend on time create a ManualClockScope before the first
 * request and then move the clock by hand.
 */
#include "engine/p2p/common/BlockTicks.h"
#include "engine/p2p/file/Segment.h"

#include "TickControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plimo_p2p::detail::BlockEntry;
using plimo_p2p::detail::NowTick;
using plimo_p2p::detail::RequestSlot;
using plimo_p2p::detail::Segment;

constexpr std::int32_t kReceivedState = BlockEntry::kReceived;
// Ticks just before the 32-bit wrap: every request below is made there and
// judged after the wrap.
constexpr std::uint32_t kBeforeWrap = 0xFFFFFFFFu - 99;

// The defaults describe an ordinary first request by a peer that neither resends nor is fast, with
// level -1 setting no limit on the count.
struct PickArgs {
    // The size of the whole window, not the number of blocks to take; slots already in use are
    // subtracted.
    std::int32_t capacity = 16;
    bool resend = false;
    std::int32_t from = 0;
    bool fast = false;
    std::int32_t rtt = 0;
    // Goes in as a limit and may be overwritten by the pick, so reusing the same PickArgs passes
    // the reported level on to the next call unless it is set again.
    std::int32_t level = -1;
    std::uint64_t peerId = 0;
    bool cache = false;
};

// The window is taken by value, so slots do not pile up between calls, while `args` is a reference
// so that the test can read the level afterwards.
std::vector<std::int32_t> PickedBlocks(Segment& segment, PickArgs& args, std::vector<RequestSlot> window = {}) {
    const std::size_t before = window.size();
    const std::int32_t taken = segment.PickForPeer(window, args.capacity, args.resend, args.from, args.fast, args.rtt,
                                                   args.level, args.peerId, args.cache);
    std::vector<std::int32_t> blocks;
    for (std::size_t i = before; i < window.size(); ++i) {
        // The slot has a state of its own: it is 1 even where the block's request count in the
        // segment rises to 127.
        EXPECT_EQ(window[i].state, 1);
        blocks.push_back(window[i].block);
    }
    // The returned count must match the slots appended, not the length of the window, which may
    // have held slots before.
    EXPECT_EQ(taken, static_cast<std::int32_t>(blocks.size()));
    return blocks;
}

TEST(SegmentPickTest, TimeOutFollowsResendAndRoundTrip) {
    test::ManualClockScope clock;
    struct Case {
        bool resend;
        std::int32_t rtt;
        std::int32_t timeout;
    };
    // A resend gets the round trip plus 250 (150 gives 400). Otherwise a round trip above 100 gets
    // 500 on top (101 gives 601), and one of 100 or less gets a flat 450.
    for (const Case& c : {Case{true, 150, 400}, Case{false, 150, 650}, Case{false, 101, 601}, Case{false, 100, 450},
                          Case{false, 0, 450}}) {
        SCOPED_TRACE(std::to_string(c.resend) + " rtt " + std::to_string(c.rtt));
        Segment segment(0, 4 * Segment::kBlockSize);
        PickArgs args{.capacity = 2, .resend = c.resend, .rtt = c.rtt};
        EXPECT_EQ(PickedBlocks(segment, args), (std::vector<std::int32_t>{0, 1}));
        for (std::int32_t b : {0, 1}) {
            const BlockEntry& entry = segment.Entry(segment.FirstBlock() + b);
            EXPECT_EQ(entry.state, 1);
            EXPECT_EQ(entry.timeout, c.timeout);
            EXPECT_EQ(entry.requestTime, NowTick());
            // On a block's first peer request both times are the same; they part only when the
            // block is asked for again.
            EXPECT_EQ(entry.firstRequestTime, NowTick());
        }
        EXPECT_TRUE(segment.Touched());
    }
}

TEST(SegmentPickTest, PicksStartAtTheNextNeededBlockAndFillTheRoomLeft) {
    Segment segment(0, 16 * Segment::kBlockSize);
    segment.SetBlockState(0, kReceivedState);
    segment.SetBlockState(1, kReceivedState);
    segment.SetBlockState(3, kReceivedState);
    PickArgs args{.capacity = 5};
    // Two slots of the window are already in use.
    EXPECT_EQ(PickedBlocks(segment, args, std::vector<RequestSlot>(2)), (std::vector<std::int32_t>{2, 4, 5}));
    args.from = 10;
    // Room is 5 - 3 = 2, and the scan begins at 10 although blocks 6 to 9 are still needed.
    EXPECT_EQ(PickedBlocks(segment, args, std::vector<RequestSlot>(3)), (std::vector<std::int32_t>{10, 11}));
    // Six slots exceed the capacity of five, so the room is negative and has to count as none.
    EXPECT_TRUE(PickedBlocks(segment, args, std::vector<RequestSlot>(6)).empty());
}

TEST(SegmentPickTest, PeerRequestsCountUpTo127AndKeepTheFirstRequestTime) {
    test::ManualClockScope clock;
    Segment segment(0, 4 * Segment::kBlockSize);
    // Gives the block a request time and a time-out without a peer pick, so its first request time
    // stays 0.
    segment.RefreshRequest(0, 100);
    segment.SetBlockState(0, 126);
    const std::uint32_t firstRequest = segment.Entry(segment.FirstBlock() + 0).firstRequestTime;
    // The first pick raises the count from 126 to 127 and the second leaves it there, though both
    // renew the request time.
    for (std::int32_t expected : {127, 127}) {
        // 300 ms is past the 250 ms after which a fast, resending peer may ask again at level -1,
        // whatever time-out the previous pick set.
        test::advanceTicks(clock, 300);
        PickArgs args{.capacity = 1, .resend = true, .fast = true};
        EXPECT_EQ(PickedBlocks(segment, args), std::vector<std::int32_t>{0});
        EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).state, expected);
        EXPECT_EQ(segment.Entry(segment.FirstBlock() + 0).requestTime, NowTick());
    }
    EXPECT_EQ(firstRequest, 0u) << "a refresh is not a peer request";
    EXPECT_NE(segment.Entry(segment.FirstBlock() + 0).firstRequestTime, 0u);

    PickArgs args{.capacity = 1, .from = 1};
    ASSERT_EQ(PickedBlocks(segment, args), std::vector<std::int32_t>{1});
    const std::uint32_t first = segment.Entry(segment.FirstBlock() + 1).firstRequestTime;
    EXPECT_EQ(first, NowTick());
    test::advanceTicks(clock, 1000);
    args.resend = true;
    args.fast = true;
    EXPECT_EQ(PickedBlocks(segment, args), std::vector<std::int32_t>{1});
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).firstRequestTime, first) << "later requests keep the first time";
}

TEST(SegmentPickTest, APeerThatSentFillerIsNotAskedAgainUnlessResending) {
    Segment segment(0, 4 * Segment::kBlockSize);
    segment.MarkFiller(0, 42);
    struct Case {
        std::uint64_t peer;
        bool resend;
        std::int32_t first;
    };
    for (const Case& c : {Case{42, false, 1}, Case{43, false, 0}, Case{42, true, 0}, Case{0, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.peer) + (c.resend ? " resend" : ""));
        // A fresh copy for each case, because a pick raises the count of the block it takes and
        // would change the answer for the next peer.
        Segment copy = segment;
        PickArgs args{.capacity = 1, .resend = c.resend, .peerId = c.peer};
        EXPECT_EQ(PickedBlocks(copy, args), std::vector<std::int32_t>{c.first});
    }
}

TEST(SegmentPickTest, CachePeersWaitForSlowBlocksAndLeaveTheStateAlone) {
    test::ManualClockScope clock;
    Segment segment(0, 4 * Segment::kBlockSize);
    // A normal peer asked for block 0 and gave it back: it is at state 0 again
    // but has been asked for.
    PickArgs normal{.capacity = 1};
    ASSERT_EQ(PickedBlocks(segment, normal), std::vector<std::int32_t>{0});
    // Returns the count to 0 but keeps the first request time, and it is that time which makes the
    // cache peer wait.
    segment.ReleaseRequest(0);
    ASSERT_EQ(segment.Entry(segment.FirstBlock() + 0).state, 0);

    PickArgs cache{.capacity = 1, .rtt = 1000, .cache = true};
    EXPECT_EQ(PickedBlocks(segment, cache), std::vector<std::int32_t>{1})
        << "block 0 was asked for less than a second ago; block 1 never";
    // A cache pick records only the first request time and its own time-out, here 1000 + 500. The
    // count and the normal request time stay 0, so the block does not look requested to ordinary
    // peers.
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).state, 0);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).cacheTimeout, 1500);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).requestTime, 0u);
    EXPECT_EQ(segment.Entry(segment.FirstBlock() + 1).firstRequestTime, NowTick());

    test::advanceTicks(clock, 1000);
    cache.capacity = 4;
    // Block 0 has just reached the 1000 ms minimum. Block 1 is as old but waits for its 1500, and
    // 2 and 3 were not asked for before.
    EXPECT_EQ(PickedBlocks(segment, cache), (std::vector<std::int32_t>{0, 2, 3}))
        << "block 1 waits for its cache time-out of 1500 ms";
    test::advanceTicks(clock, 501);
    // Age counts from the first request, not from the last pick: block 0 was picked again 501 ms
    // ago but is 1501 ms old, just past 1500 like block 1.
    EXPECT_EQ(PickedBlocks(segment, cache), (std::vector<std::int32_t>{0, 1}))
        << "blocks 2 and 3 were first asked 501 ms ago";
}

TEST(SegmentPickTest, ResendsReportAndHonourTheLowestOutstandingCount) {
    test::ManualClockScope clock;
    Segment segment(0, 4 * Segment::kBlockSize);
    segment.SetBlockState(0, kReceivedState);
    // The 5000 ms time-out keeps these requests from expiring during the test, so only the level
    // rule can let them through.
    for (std::int32_t b : {1, 2, 3}) segment.RefreshRequest(b, 5000);
    segment.SetBlockState(1, 3);
    segment.SetBlockState(2, 2);
    segment.SetBlockState(3, 4);

    PickArgs args{.resend = true, .fast = true, .level = 0};
    EXPECT_TRUE(PickedBlocks(segment, args).empty());
    EXPECT_EQ(args.level, 2) << "lowest count among the blocks that could not be asked";

    test::advanceTicks(clock, 250);
    args.level = 2;
    // Only block 2 has a count within level 2. The pick raises it to 3, and the lowest count among
    // the refused blocks 1 and 3 is 3, which is the level reported.
    EXPECT_EQ(PickedBlocks(segment, args), std::vector<std::int32_t>{2});
    EXPECT_EQ(args.level, 3);
    args.level = -1;
    EXPECT_EQ(PickedBlocks(segment, args), (std::vector<std::int32_t>{1, 3})) << "-1 allows any count";
    EXPECT_EQ(args.level, 3) << "block 2 was asked again just now";

    // With neither resend nor fast set, blocks that have a request out are refused, and the level
    // passed in comes back unchanged.
    PickArgs normal{.level = 9};
    EXPECT_TRUE(PickedBlocks(segment, normal).empty());
    EXPECT_EQ(normal.level, 9) << "only a resend reports a level";
}

// Each re-request rule on its own, with the request made before the 32-bit
// wrap and judged after it.
TEST(SegmentPickTest, RerequestRulesHoldAcrossTheTickWrap) {
    struct Case {
        const char* name;
        std::int32_t state;
        std::int32_t timeout;
        std::uint32_t elapsed;
        std::int32_t afterContiguous;  // blocks after last contiguous
        std::int32_t level;
        bool resend;
        bool fast;
        bool allowed;
    };
    // A resend alone needs an expired request and a single one outstanding. Fast alone needs
    // expiry and a block fewer than 20 past the last contiguous one. With both, expiry is enough
    // even at count 3, and before expiry 250 ms will do if the count is within the level or the
    // level is -1.
    const std::vector<Case> cases = {
        {"(a) resend, expired", 1, 150, 150, 50, 0, true, false, true},
        {"(a) resend, not yet expired", 1, 150, 149, 50, 0, true, false, false},
        {"(a) resend, two outstanding", 2, 150, 150, 50, 0, true, false, false},
        {"(b) fast, expired, near", 1, 150, 200, 19, 0, false, true, true},
        {"(b) fast, expired, too far", 1, 150, 200, 20, 0, false, true, false},
        {"(b) fast, not yet expired", 1, 150, 100, 5, 0, false, true, false},
        {"neither resend nor fast", 1, 150, 200, 5, -1, false, false, false},
        {"(c) resend and fast, expired", 3, 150, 150, 50, 0, true, true, true},
        {"(c) by level, 250 ms", 3, 5000, 250, 50, 3, true, true, true},
        {"(c) by level, 249 ms", 3, 5000, 249, 50, 3, true, true, false},
        {"(c) above the level", 3, 5000, 300, 50, 2, true, true, false},
        {"(c) any level", 3, 5000, 300, 50, -1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ManualClockScope clock;
        test::advanceTickTo(clock, kBeforeWrap);
        Segment segment(0, 128 * Segment::kBlockSize);
        // Makes block 9 the last contiguous one, so a distance of 19 means block 28 and a distance
        // of 20 means block 29.
        for (std::int32_t b = 0; b < 10; ++b) segment.SetBlockState(b, kReceivedState);
        const std::int32_t block = 9 + c.afterContiguous;
        segment.RefreshRequest(block, c.timeout);
        // Sets only the count; the request time and time-out come from the refresh just before.
        segment.SetBlockState(block, c.state);
        test::advanceTicks(clock, c.elapsed);
        // The start is 100 ticks short of the wrap, so 150 ticks later the clock reads 50.
        // Unsigned subtraction still gives 150, while a plain comparison of the two readings would
        // not.
        ASSERT_LT(common::GetTickCount(), kBeforeWrap) << "the clock wrapped";
        EXPECT_EQ(segment.CanRerequest(segment.Entry(segment.FirstBlock() + block), c.level, c.resend, c.fast, false),
                  c.allowed);
    }
}

TEST(SegmentPickTest, CacheRerequestRuleHoldsAcrossTheTickWrap) {
    struct Case {
        const char* name;
        std::int32_t rtt;  // gives the cache time-out: rtt + 500, or 450
        std::uint32_t elapsed;
        std::int32_t afterContiguous;
        bool askedByCachePeer;  // else a normal peer asked and gave it back
        bool allowed;
    };
    // A cache peer needs at least 1000 ms since the first request, more than the cache time-out
    // and at most 100 blocks of distance. At 999 ms the 450 time-out is long past but the minimum
    // is not met; with 1500 set, 1500 ms is refused and 1501 allowed.
    const std::vector<Case> cases = {
        {"old enough", 0, 1000, 50, true, true},
        {"999 ms is not enough", 0, 999, 50, true, false},
        {"100 blocks ahead", 0, 1000, 100, false, true},
        {"101 blocks ahead", 0, 1000, 101, false, false},
        {"within the cache time-out", 1000, 1500, 50, true, false},
        {"past the cache time-out", 1000, 1501, 50, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ManualClockScope clock;
        test::advanceTickTo(clock, kBeforeWrap);
        // Large enough for the farthest case, block 9 + 101 = 110.
        Segment segment(0, 256 * Segment::kBlockSize);
        for (std::int32_t b = 0; b < 10; ++b) segment.SetBlockState(b, kReceivedState);
        const std::int32_t block = 9 + c.afterContiguous;
        PickArgs args{.capacity = 1, .from = block, .rtt = c.rtt, .cache = c.askedByCachePeer};
        ASSERT_EQ(PickedBlocks(segment, args), std::vector<std::int32_t>{block});
        // An ordinary pick leaves the count at 1; the release brings it back to 0 and keeps the
        // first request time that the rule measures from.
        if (!c.askedByCachePeer) segment.ReleaseRequest(block);
        test::advanceTicks(clock, c.elapsed);
        ASSERT_LT(common::GetTickCount(), kBeforeWrap) << "the clock wrapped";
        const BlockEntry& entry = segment.Entry(segment.FirstBlock() + block);
        EXPECT_EQ(segment.CanRerequest(entry, -1, false, false, true), c.allowed);
        EXPECT_EQ(segment.CanRerequest(entry, -1, true, true, true), c.allowed) << "resend and speed do not matter";
    }
}

// Without any block received, distances count from the segment's own first
// block, so a later segment's head is as reachable as the file's.
TEST(SegmentPickTest, FastPeersReachTheHeadOfALaterSegment) {
    test::ManualClockScope clock;
    Segment segment(1 << 20, 64 * Segment::kBlockSize);
    const std::int32_t first = segment.FirstBlock();
    // Counted from just before the segment, first + 18 is at distance 19 and first + 19 at
    // distance 20, the same limit as after a received block. Counted from the start of the file,
    // block 1042 would be far out of reach.
    segment.RefreshRequest(first + 18, 100);
    segment.RefreshRequest(first + 19, 100);
    test::advanceTicks(clock, 100);
    EXPECT_TRUE(segment.CanRerequest(segment.Entry(first + 18), -1, false, true, false));
    EXPECT_FALSE(segment.CanRerequest(segment.Entry(first + 19), -1, false, true, false));
}

}  // namespace
