/*
 * Exercises a list that splits a file into segments of 1 KiB blocks, remembers which blocks
 * arrived and works out where reading stands. A test builds the table with BuildSegments or
 * AddSegment, marks blocks through the segments, then checks what the list answers. Two groups of
 * state are covered: the table with its written flags, big-run mark and head flag, and the read
 * ranges plus read offset that decide ReadPositionBlock(). The tests hold the list's mutex while
 * they use it, as the list hands out references to its own vectors.
 */
#include "engine/p2p/file/SegmentList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using plimo_p2p::detail::BlockEntry;
using plimo_p2p::detail::ReadRange;
using plimo_p2p::detail::Segment;
using plimo_p2p::detail::SegmentList;

// Equal to one block here (600000 bytes make 586 blocks below), so n * kKiB is the first byte of
// block n.
constexpr std::int64_t kKiB = 1024;
constexpr std::int32_t kGot = BlockEntry::kReceived;

// Copies the table into plain pairs in list order, so one EXPECT_EQ checks order, starts and
// lengths together.
std::vector<std::pair<std::int64_t, std::int64_t>> Layout(const SegmentList& list) {
    std::vector<std::pair<std::int64_t, std::int64_t>> layout;
    for (const Segment& segment : list.Segments()) layout.emplace_back(segment.Start(), segment.Length());
    return layout;
}

// Marks blocks [from, to) received in whichever segment holds them.
void Receive(SegmentList& list, std::int32_t from, std::int32_t to) {
    // Each block is offered to every segment; one that does not hold it refuses it and stays as it
    // was. With 4-block segments, Receive(list, 0, 6) completes segment 0 and leaves segment 1
    // with blocks 4 and 5.
    for (std::int32_t b = from; b < to; ++b)
        for (Segment& segment : list.Segments()) segment.SetBlockState(b, kGot);
}

TEST(SegmentListTest, AddSegmentKeepsTheListOrderedByStart) {
    SegmentList list;
    // Declared after the list, so the guard is destroyed first and unlocks the mutex while the
    // list still exists.
    std::lock_guard lock(list.GetMutex());
    list.AddSegment(3 * kKiB, 10);
    list.AddSegment(1 * kKiB, 10);
    list.AddSegment(2 * kKiB, 10);
    // Shares its start with a segment already listed; the newcomer goes in front, so length 20
    // comes before length 10 in the expected layout.
    list.AddSegment(1 * kKiB, 20);
    using Layout_ = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(Layout(list), (Layout_{{1 * kKiB, 20}, {1 * kKiB, 10}, {2 * kKiB, 10}, {3 * kKiB, 10}}));
    EXPECT_TRUE(list.HasSegments());
}

// Bytes the segment table holds for block states, and for the segments.
std::size_t TableBytes(const SegmentList& list) {
    // Capacity rather than size, because slack left by vector growth is memory held too.
    std::size_t bytes = list.Segments().capacity() * sizeof(Segment);
    for (const Segment& segment : list.Segments())
        if (segment.HasEntries()) bytes += static_cast<std::size_t>(segment.BlockCount()) * sizeof(BlockEntry);
    return bytes;
}

TEST(SegmentListTest, AClaimedSizeCostsBlockStatesOnlyWhereBlocksAreAsked) {
    // A peer's 32-bit size field can claim 4 GiB - 5: states for all of it
    // would take about 134 MB before the first block proves anything.
    SegmentList list;
    std::lock_guard lock(list.GetMutex());
    constexpr std::int64_t kClaimed = 0xFFFFFFFBLL;
    // 4294967291 bytes in pieces of 262144 give 16383 full segments and one that is 5 bytes short,
    // hence 16384.
    ASSERT_TRUE(list.BuildSegments(kClaimed, 0, 262144, 1));
    ASSERT_EQ(list.Segments().size(), 16384u);
    // 4 MiB over 16384 segments allows 256 bytes for each, far too little for the states of its
    // 256 blocks.
    EXPECT_LT(TableBytes(list), std::size_t{4} << 20);
    std::vector<plimo_p2p::detail::RequestSlot> window;
    std::int32_t level = -1;
    EXPECT_EQ(list.Segments().front().PickForPeer(window, 16, false, 0, false, 0, level, 7, false), 16);
    // Segments hold 256 blocks, so block 300 lies in the second one. The other 16383 segments are
    // offered it as well and must refuse it without creating states.
    Receive(list, 300, 301);
    std::int32_t first = 0, count = 0;
    std::uint64_t filler = 0;
    EXPECT_GT(list.Segments()[5].FindRun(false, 0, first, count, filler), 0) << "reading makes no states";
    EXPECT_TRUE(list.HasMissingBlocks(0, kClaimed));
    std::size_t withStates = 0;
    for (const Segment& segment : list.Segments()) withStates += segment.HasEntries() ? 1 : 0;
    EXPECT_EQ(withStates, 2u) << "the segment asked of and the one a block arrived in";
    EXPECT_LT(TableBytes(list), std::size_t{4} << 20);
}

TEST(SegmentListTest, BuildSegmentsCoversTheFileFromTheStartOffset) {
    using Layout_ = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        const char* name;
        std::int64_t size;
        std::int64_t startOffset;
        std::int64_t segmentSize;
        std::int32_t kind;
        Layout_ layout;
        // Expected number of written flags. They cover the file from byte 0 even when the segments
        // start later: in the kind 4 case 3145729 bytes make 3073 blocks, though the first 1024
        // lie before the start offset.
        std::size_t blocks;
    };
    // In the first case 600000 = 2 * 262144 + 75712, so the last segment is cut to the file's end.
    // Kind 4 overrides the 262144 passed in, and a negative start offset counts as 0.
    const std::vector<Case> cases = {
        {"quarter-megabyte segments", 600000, 0, 262144, 0, {{0, 262144}, {262144, 262144}, {524288, 75712}}, 586},
        {"kind 4 takes 1 MiB segments",
         3 * 1048576 + 1,
         1048576,
         262144,
         4,
         {{1048576, 1048576}, {2097152, 1048576}, {3145728, 1}},
         3073},
        {"one short segment", 100, 0, 262144, 2, {{0, 100}}, 1},
        {"negative start offset", 2048, -5, 1024, 0, {{0, 1024}, {1024, 1024}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentList list;
        std::lock_guard lock(list.GetMutex());
        // Leftovers of an earlier layout, set so that the checks below can see the build reset
        // them.
        list.SetBigRunBlock(7);
        list.SetHeadComplete(true);
        ASSERT_TRUE(list.BuildSegments(c.size, c.startOffset, c.segmentSize, c.kind));
        EXPECT_EQ(Layout(list), c.layout);
        EXPECT_EQ(list.WrittenBlocks().size(), c.blocks);
        EXPECT_EQ(list.FileSize(), c.size);
        EXPECT_EQ(list.BigRunBlock(), -1);
        EXPECT_FALSE(list.HeadComplete());
    }
}

TEST(SegmentListTest, RebuildingClearsTheWrittenBlocksAndBadSizesChangeNothing) {
    SegmentList list;
    std::lock_guard lock(list.GetMutex());
    ASSERT_TRUE(list.BuildSegments(10 * kKiB, 0, 4 * kKiB, 0));
    // Block 3 exists in both layouts, so a flag carried over by the rebuild would show up among
    // the 12 expected to be false.
    list.WrittenBlocks()[3] = true;
    ASSERT_TRUE(list.BuildSegments(12 * kKiB, 0, 4 * kKiB, 0));
    EXPECT_EQ(list.WrittenBlocks(), std::vector<bool>(12, false));

    EXPECT_FALSE(list.BuildSegments(0, 0, 4 * kKiB, 0));
    EXPECT_FALSE(list.BuildSegments(10 * kKiB, 0, 0, 0)) << "would never end";
    EXPECT_FALSE(list.BuildSegments(10 * kKiB, 0, -1, 0));
    // The 12 KiB layout still stands with 12 / 4 = 3 segments, so a refused build must decide
    // before it drops the old table.
    EXPECT_EQ(Layout(list).size(), 3u);
    EXPECT_EQ(list.FileSize(), 12 * kKiB);

    list.SetBigRunBlock(4);
    list.SetHeadComplete(true);
    list.ClearSegments();
    EXPECT_FALSE(list.HasSegments());
    EXPECT_EQ(list.BigRunBlock(), -1);
    EXPECT_FALSE(list.HeadComplete());
}

TEST(SegmentListTest, HasMissingBlocksAcrossSegments) {
    SegmentList list;
    std::lock_guard lock(list.GetMutex());
    list.BuildSegments(8 * kKiB, 0, 4 * kKiB, 0);
    // Segment 0 is now complete; segment 1 has blocks 4 and 5 and lacks 6 and 7.
    Receive(list, 0, 6);
    struct Case {
        std::int64_t offset;
        std::int64_t length;
        bool missing;
    };
    // A range counts the blocks it touches: 6 KiB ends with block 5, and one byte more reaches
    // into missing block 6. A length of -1 runs to the end of the file.
    const std::vector<Case> cases = {
        {0, 0, false},        {0, 6 * kKiB, false}, {0, 6 * kKiB + 1, true},    {0, -1, true},
        {6 * kKiB, -1, true}, {-100, 100, false},   {5 * kKiB, 2 * kKiB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        EXPECT_EQ(list.HasMissingBlocks(c.offset, c.length), c.missing);
    }
    Receive(list, 6, 8);
    EXPECT_FALSE(list.HasMissingBlocks(0, -1));
}

TEST(SegmentListTest, BlockOperationsReachOnlyLiveSegments) {
    SegmentList list;
    std::lock_guard lock(list.GetMutex());
    list.BuildSegments(12 * kKiB, 0, 4 * kKiB, 0);
    Receive(list, 0, 4);          // segment 0 complete
    list.Segments()[1].Cancel();  // blocks 4 to 7
    std::int32_t state = -1, timeout = -1;
    std::uint32_t requestTime = 1;
    // One block for each way to miss: 2 is in the complete segment, 5 in the cancelled one, 12
    // lies past the end and -1 before the start.
    for (std::int32_t block : {2, 5, 12, -1}) {
        SCOPED_TRACE(block);
        EXPECT_FALSE(list.GetBlockState(block, state, requestTime, timeout));
        EXPECT_FALSE(list.RefreshBlockRequest(block, 100));
        // Here -1 says that no live segment holds the block, while 0 is a real answer: the
        // requests left after a release, as for block 9 below.
        EXPECT_EQ(list.ReleaseBlockRequest(block), -1);
    }
    EXPECT_TRUE(list.RefreshBlockRequest(9, 300));
    // A time-out of 0 renews the request but keeps the earlier 300, and the count stays at 1.
    EXPECT_TRUE(list.RefreshBlockRequest(9, 0));
    ASSERT_TRUE(list.GetBlockState(9, state, requestTime, timeout));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(timeout, 300);
    EXPECT_NE(requestTime, 0u);
    EXPECT_EQ(list.ReleaseBlockRequest(9), 0);
}

TEST(SegmentListTest, EndingAnHttpRunFreesItsSegmentAndBigRunMark) {
    SegmentList list;
    std::lock_guard lock(list.GetMutex());
    list.BuildSegments(8 * kKiB, 0, 4 * kKiB, 0);
    for (Segment& segment : list.Segments()) segment.SetHttpRunPlaced(true);
    list.Segments()[1].MarkRequested(4, 3);
    // Block 4 now has two requests out, blocks 5 and 6 have one and block 7 has none.
    list.Segments()[1].MarkRequested(4, 1);
    list.SetBigRunBlock(4);

    // The argument is a block number, not a segment index: block 1 lies in segment 0, and that is
    // the segment whose mark is cleared.
    list.ClearHttpRun(1);
    EXPECT_FALSE(list.Segments()[0].HttpRunPlaced());
    EXPECT_EQ(list.BigRunBlock(), 4) << "the big run is in the other segment";

    // Takes back one request per block, so block 4 drops from 2 to 1 while 5 and 6 drop to 0. It
    // also ends the run, which clears the segment's mark and the big-run block inside it.
    list.ReleaseBlocks(4, 3);
    EXPECT_FALSE(list.Segments()[1].HttpRunPlaced());
    EXPECT_EQ(list.BigRunBlock(), -1);
    const auto& segment = list.Segments()[1];
    EXPECT_EQ(segment.Entry(4).state, 1);
    EXPECT_EQ(segment.Entry(5).state, 0);
    EXPECT_EQ(segment.Entry(6).state, 0);
    EXPECT_EQ(segment.Entry(7).state, 0);
}

TEST(SegmentListTest, ReadRangesSetTheReadPosition) {
    SegmentList list;
    std::lock_guard lock(list.GetMutex());
    list.BuildSegments(100 * kKiB, 0, 32 * kKiB, 0);
    Receive(list, 0, 10);

    list.AddReadRange(-5, 100);
    ASSERT_EQ(list.ReadRanges().size(), 1u);
    EXPECT_EQ(list.ReadRanges()[0].offset, 0);
    EXPECT_FALSE(list.ReadRanges()[0].active) << "block 0 is here";
    list.AddReadRange(20 * kKiB, 4 * kKiB);
    EXPECT_EQ(list.ReadPositionBlock(), 20);
    // Byte 40970 lies in block 40, so the position rounds down to the block that holds the offset.
    // The newest active range wins over the one at block 20.
    list.AddReadRange(40 * kKiB + 10, -1);
    EXPECT_EQ(list.ReadPositionBlock(), 40);
    list.AddReadRange(5 * kKiB, kKiB);
    EXPECT_EQ(list.ReadPositionBlock(), 40) << "an inactive range moves nothing";

    list.SetReadRange(60 * kKiB, 2 * kKiB);
    EXPECT_EQ(list.ReadOffset(), 60 * kKiB);
    EXPECT_EQ(list.ReadLength(), 2 * kKiB);
    EXPECT_EQ(list.ReadPositionBlock(), 60);
    list.AddReadRange(30 * kKiB, kKiB);
    EXPECT_EQ(list.ReadPositionBlock(), 60) << "the read offset comes first";
    // Blocks 4 and 5 are already here, so the stored length becomes 0, but the offset still
    // decides the position.
    list.SetReadRange(4 * kKiB, 2 * kKiB);
    EXPECT_EQ(list.ReadOffset(), 4 * kKiB);
    EXPECT_EQ(list.ReadLength(), 0) << "nothing missing there";
    EXPECT_EQ(list.ReadPositionBlock(), 4);
    // The offset becomes 0, which counts as no read offset, so the position falls back to the
    // ranges.
    list.SetReadRange(-3, 50);
    EXPECT_EQ(list.ReadOffset(), 0);
    EXPECT_EQ(list.ReadPositionBlock(), 30) << "the last active range";

    list.RemoveReadRange(30 * kKiB, kKiB);
    EXPECT_EQ(list.ReadPositionBlock(), 40);
    // The ranges now start at blocks 0, 20, 40, 5 and 20. Removing one at block 20 takes the
    // earlier copy, so block 40 moves to index 1 and the later copy keeps the position at 20.
    list.AddReadRange(20 * kKiB, 4 * kKiB);
    list.RemoveReadRange(20 * kKiB, 4 * kKiB);
    EXPECT_EQ(list.ReadRanges().size(), 4u) << "only the first match goes";
    EXPECT_EQ(list.ReadRanges()[1].offset, 40 * kKiB + 10);
    EXPECT_EQ(list.ReadPositionBlock(), 20);
    list.RemoveReadRange(-7, 100);
    EXPECT_EQ(list.ReadRanges().size(), 3u) << "a negative offset names offset 0";

    list.ClearReadRanges();
    EXPECT_TRUE(list.ReadRanges().empty());
    EXPECT_EQ(list.ReadPositionBlock(), 0);
}

TEST(SegmentListTest, TrimReadRanges) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // added in order
        std::int64_t readOffset;                                    // 0: none
        std::pair<std::int32_t, std::int32_t> received;             // blocks [first, last)
        std::int64_t positionBefore;
        std::int64_t positionAfter;
        std::vector<bool> activeAfter;
    };
    // In the takeover case blocks 5 to 13 arrive, which completes the range over blocks 10 to 13;
    // the position returns to the older range, whose block 2 is still missing. With only 10 to 12
    // received, block 13 keeps the range active.
    const std::vector<Case> cases = {
        {"all present, read position from the read offset", {}, 50 * kKiB, {0, 100}, 50, 0, {}},
        {"only the blocks ahead of the read position count", {}, 50 * kKiB, {50, 100}, 50, 0, {}},
        {"a range that arrived retires; an earlier one takes over",
         {{2 * kKiB, kKiB}, {10 * kKiB, 4 * kKiB}},
         0,
         {5, 14},
         10,
         2,
         {true, false}},
        {"a missing block in the range holds everything", {{10 * kKiB, 4 * kKiB}}, 0, {10, 13}, 10, 10, {true}},
        {"to the end of the file", {{90 * kKiB, -1}}, 0, {90, 100}, 90, 0, {false}},
        {"blocks after the last range do not matter", {{90 * kKiB, 2 * kKiB}}, 0, {90, 92}, 90, 0, {false}},
        {"the read offset looks to the end of the file", {}, 90 * kKiB, {90, 99}, 90, 90, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentList list;
        std::lock_guard lock(list.GetMutex());
        list.BuildSegments(100 * kKiB, 0, 32 * kKiB, 0);
        // Added before any block arrives, because a range whose data is already present would
        // start out inactive.
        for (const auto& [offset, length] : c.ranges) list.AddReadRange(offset, length);
        // The length is one block, yet trimming from a read offset looks to the end of the file:
        // with blocks 90 to 98 received, missing block 99 still holds the position at 90.
        if (c.readOffset > 0) list.SetReadRange(c.readOffset, kKiB);
        ASSERT_EQ(list.ReadPositionBlock(), c.positionBefore);
        Receive(list, c.received.first, c.received.second);
        list.TrimReadRanges();
        EXPECT_EQ(list.ReadPositionBlock(), c.positionAfter);
        std::vector<bool> active;
        for (const ReadRange& range : list.ReadRanges()) active.push_back(range.active);
        EXPECT_EQ(active, c.activeAfter);
        if (c.readOffset > 0) {
            // The offset is dropped together with the position; while a block ahead is missing it
            // stays as set.
            EXPECT_EQ(list.ReadOffset(), c.positionAfter == 0 ? 0 : c.readOffset);
        }
    }
}

TEST(SegmentListTest, TrimWaitsForAKnownSizeAndAReadPosition) {
    SegmentList list;
    std::lock_guard lock(list.GetMutex());
    list.AddReadRange(10 * kKiB, kKiB);
    list.SetReadRange(10 * kKiB, kKiB);
    // No segments exist yet, so there is no missing block to find, and that must not be taken to
    // mean that the data arrived.
    list.TrimReadRanges();
    EXPECT_EQ(list.ReadPositionBlock(), 10) << "no size yet: nothing is known to have arrived";
    EXPECT_EQ(list.ReadOffset(), 10 * kKiB);
}

TEST(SegmentListTest, TheMutexKnowsItsHolder) {
    SegmentList list;
    EXPECT_FALSE(list.GetMutex().HeldByCurrentThread());
    std::lock_guard lock(list.GetMutex());
    EXPECT_TRUE(list.GetMutex().HeldByCurrentThread());
    // Starts as true, so the check below passes only if the thread really stored false.
    std::atomic<bool> heldElsewhere{true};
    // Runs while this thread still holds the lock, so the query must tell holders apart and must
    // not wait for the mutex, or join() would never return.
    std::thread([&] { heldElsewhere = list.GetMutex().HeldByCurrentThread(); }).join();
    EXPECT_FALSE(heldElsewhere);
}

}  // namespace
