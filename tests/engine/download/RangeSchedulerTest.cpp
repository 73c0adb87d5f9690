// The range scheduler from one table: read ranges, running requests, bytes
// present, file size and block size in; the plan, the cancels and the focus
// out.
#include "engine/download/protocol/RangeScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::ByteRange;
using engine::RangeScheduler;

constexpr std::int64_t kBlock = RangeScheduler::kBlockSize;
// Large enough that three whole blocks fit from offset 0 and one from 7,000,000, so the end of the
// file cuts none of the expected blocks.
constexpr std::int64_t kTenMb = 10'000'000;

// A length of -1 leaves the range open to the end of the file.
struct SchedRead {
    std::int64_t offset;
    std::int64_t length;
    std::int32_t kind;  // 0 start, 3 main, 2 newest added (1 comes from adding another)
};

// The position of a request is start plus received; with received left at 0 it still stands at its
// first byte.
struct SchedRequest {
    std::int64_t token;
    std::int64_t start;
    std::int64_t length;
    std::int64_t received = 0;  // bytes that arrived in order from start
};

// The fields down to blockSize are input, the rest is expected output. A fileSize of 0 means the
// size is unknown, a blockSize of 0 turns block mode off, and a focus of 0 means that no request
// has it.
struct SchedCase {
    std::string name;
    std::vector<SchedRead> reads;
    std::vector<SchedRequest> requests;
    std::vector<ByteRange> done;
    std::int64_t fileSize;
    std::int32_t blockSize;
    std::vector<ByteRange> plan;
    std::vector<std::int64_t> cancels;
    std::int64_t focus;
};

// Puts a scheduler into the state of one case. Every request is registered before any data is
// reported, so each report meets the full set of running requests. What OnData returns, whether
// the request should stop, is ignored here and tested on its own below.
void ApplySchedCase(RangeScheduler& scheduler, const SchedCase& c) {
    scheduler.SetBlockSize(c.blockSize);
    scheduler.SetFileSize(c.fileSize);
    for (const SchedRead& read : c.reads) {
        // A kind that matches none of the three constants is skipped silently, so a mistyped case
        // would run without that range.
        if (read.kind == RangeScheduler::kDownloadRange) scheduler.SetStart(read.offset, read.length);
        if (read.kind == RangeScheduler::kMainRead) scheduler.SetMainRange(read.offset, read.length);
        if (read.kind == RangeScheduler::kNewestAdded) scheduler.AddReadRange(read.offset, read.length);
    }
    for (const ByteRange& range : c.done) scheduler.AddDoneRange(range.offset, range.length);
    for (const SchedRequest& request : c.requests) {
        scheduler.AddRequest(request.token, request.start, request.length);
    }
    for (const SchedRequest& request : c.requests) {
        // A request without received bytes gets no data report at all, rather than one of length
        // 0.
        if (request.received > 0) scheduler.OnData(request.token, request.start, request.received);
    }
}

// Text for failure messages: the ranges (0,1) and (500,-1) become "(0,1)(500,-1)", and an empty
// list gives an empty string.
std::string DescribeRanges(const std::vector<ByteRange>& ranges) {
    std::string text;
    for (const ByteRange& range : ranges)
        text += "(" + std::to_string(range.offset) + "," + std::to_string(range.length) + ")";
    return text;
}

// Each case gets its own scheduler and is planned once, so the cases do not depend on their order.
TEST(RangeSchedulerTest, PlansCancelsAndFocusFollowTheReadRanges) {
    // In block mode, blocks are planned within three blocks of the first gap. With block 0 present
    // and blocks 1 and 2 running, block 3 fills the free place; with bytes present up to 1000 past
    // block 2, the next gap lies too far ahead and nothing is planned. Distance to a running
    // request counts too: request 1 stands at 1000, so a range at 101000 is 100000 ahead and left
    // to it, while one at 301000 is 300000 ahead and gets its own request.
    const SchedCase cases[] = {
        {"unknown size, block mode: a one-byte probe",
         {{0, -1, 0}},
         {},
         {},
         0,
         RangeScheduler::kBlockSize,
         {{0, 1}},
         {},
         0},
        {"unknown size, no block mode: the download range as it stands",
         {{500, -1, 0}},
         {},
         {},
         0,
         0,
         {{500, -1}},
         {},
         0},
        {"unknown size with a request running: nothing",
         {{0, -1, 0}},
         {{1, 0, -1}},
         {},
         0,
         RangeScheduler::kBlockSize,
         {},
         {},
         0},
        {"known size, nothing present: the first three blocks",
         {{0, -1, 0}},
         {},
         {},
         kTenMb,
         RangeScheduler::kBlockSize,
         {{0, kBlock}, {kBlock, kBlock}, {2 * kBlock, kBlock}},
         {},
         0},
        {"blocks ahead of the first gap are kept, not cancelled",
         {{0, -1, 0}},
         {{1, 0, kBlock, 1000}, {2, kBlock, kBlock}, {3, 2 * kBlock, kBlock}},
         {},
         kTenMb,
         RangeScheduler::kBlockSize,
         {},
         {},
         1},
        {"a finished block's place goes to the block after the last running one",
         {{0, -1, 0}},
         {{2, kBlock, kBlock, 1000}, {3, 2 * kBlock, kBlock}},
         {{0, kBlock}},
         kTenMb,
         RangeScheduler::kBlockSize,
         {{3 * kBlock, kBlock}},
         {},
         2},
        {"no block is planned past three blocks from the first gap",
         {{0, -1, 0}},
         {{1, 0, kBlock, 1000}},
         {{kBlock, 2 * kBlock + 1000}},
         kTenMb,
         RangeScheduler::kBlockSize,
         {},
         {},
         1},
        {"no block mode: the whole gap", {{0, -1, 0}}, {}, {{0, 1000}}, 5000, 0, {{1000, 4000}}, {}, 0},
        {"everything present, no request: an empty plan",
         {{0, -1, 0}, {4000, -1, 2}},
         {},
         {{0, 5000}},
         5000,
         0,
         {},
         {},
         0},
        {"a complete range gives no candidate, the others do",
         {{0, -1, 0}, {1000, 500, 2}},
         {},
         {{0, 600}, {1000, 500}},
         5000,
         0,
         {{600, 400}},
         {},
         0},
        {"the gap after a present head starts where the head ends",
         {{0, -1, 0}},
         {},
         {{0, 100}, {300, 100}},
         5000,
         0,
         {{100, 200}},
         {},
         0},
        {"the request serving the download range keeps it",
         {{0, -1, 0}},
         {{1, 0, kTenMb, 1000}},
         {},
         kTenMb,
         RangeScheduler::kBlockSize,
         {},
         {},
         1},
        {"a candidate 100000 ahead of a running request is dropped",
         {{0, -1, 0}, {101000, 1000, 2}},
         {{1, 0, kTenMb, 1000}},
         {},
         kTenMb,
         RangeScheduler::kBlockSize,
         {},
         {},
         1},
        {"a candidate 300000 ahead is planned",
         {{0, -1, 0}, {301000, 1000, 2}},
         {{1, 0, kTenMb, 1000}},
         {},
         kTenMb,
         RangeScheduler::kBlockSize,
         {{301000, 1000}},
         {},
         1},
        {"a request serving nothing is cancelled and the main range planned",
         {{0, -1, 0}, {5'000'000, -1, 3}},
         {{1, 0, kTenMb, 1000}, {2, 8'000'000, 1000}},
         {},
         kTenMb,
         RangeScheduler::kBlockSize,
         {{5'000'000, kBlock}},
         {2},
         1},
        {"with no read ranges every request is cancelled",
         {},
         {{1, 0, 5000}, {2, 100, 4900}},
         {},
         5000,
         0,
         {},
         {1, 2},
         0},
        {"the main read position is focus before the newest and the start",
         {{0, -1, 0}, {3'000'000, 1000, 2}, {6'000'000, -1, 3}},
         {{1, 0, kTenMb}, {2, 3'000'000, 1000}, {3, 6'000'000, kBlock}},
         {},
         kTenMb,
         RangeScheduler::kBlockSize,
         {},
         {},
         3},
        {"three requests serving every tracked kind: nothing new",
         {{0, -1, 0}, {2'000'000, 1000, 2}, {3'000'000, 1000, 2}, {6'000'000, -1, 3}},
         {{1, 0, kTenMb}, {2, 3'000'000, 1000}, {3, 6'000'000, kBlock}},
         {},
         kTenMb,
         RangeScheduler::kBlockSize,
         {},
         {},
         3},
        {"fewer than three running: an older look-ahead range gets the free place",
         {{0, -1, 0}, {2'000'000, 1000, 2}, {3'000'000, 1000, 2}},
         {{1, 0, kTenMb}, {2, 3'000'000, 1000}},
         {},
         kTenMb,
         RangeScheduler::kBlockSize,
         {{2'000'000, 1000}},
         {},
         2},
        {"an unserved main range takes the place of a request for older look-ahead only",
         {{0, -1, 0}, {2'000'000, 1000, 2}, {3'000'000, 1000, 2}, {7'000'000, -1, 3}},
         {{1, 0, kTenMb}, {2, 2'000'000, 1000}, {3, 3'000'000, 1000}},
         {},
         kTenMb,
         RangeScheduler::kBlockSize,
         {{7'000'000, kBlock}},
         {2},
         3},
        {"candidates cut at the next one's offset",
         {{0, -1, 0}, {100, 1000, 2}},
         {},
         {},
         5000,
         0,
         {{0, 100}, {100, 1000}},
         {},
         0},
    };
    for (const SchedCase& c : cases) {
        SCOPED_TRACE(c.name);
        RangeScheduler scheduler;
        ApplySchedCase(scheduler, c);
        std::vector<ByteRange> plan;
        std::vector<std::int64_t> cancels;
        scheduler.Plan(plan, cancels);
        // The order of the planned ranges is compared as well, not just their content.
        EXPECT_EQ(plan, c.plan) << DescribeRanges(plan);
        EXPECT_EQ(cancels, c.cancels);
        EXPECT_EQ(scheduler.FocusRequest(), c.focus);
        // At most three requests may run once the plan is carried out. When the unserved main
        // range pushes out an older look-ahead request, that is 1 planned + 3 running - 1
        // cancelled = 3.
        EXPECT_LE(plan.size() + c.requests.size() - cancels.size(), std::size_t{3});
    }
}

// Request 1 has moved from 0 to 1000, exactly where request 2 starts, so both would fetch the same
// bytes. The plan has to cancel the younger and keep the older, which then holds the focus.
TEST(RangeSchedulerTest, TwoRequestsAtOneByteLeaveTheYoungerToStop) {
    RangeScheduler scheduler;
    scheduler.SetFileSize(10000);
    scheduler.SetStart(0, -1);
    scheduler.AddRequest(1, 0, 10000);
    EXPECT_FALSE(scheduler.OnData(1, 0, 1000)) << "a lone request has no stop point";
    // The second starts where the first stands: it has nothing of its own.
    scheduler.AddRequest(2, 1000, 9000);
    std::vector<ByteRange> plan;
    std::vector<std::int64_t> cancels;
    scheduler.Plan(plan, cancels);
    EXPECT_EQ(cancels, std::vector<std::int64_t>{2});
    EXPECT_TRUE(plan.empty()) << DescribeRanges(plan);
    EXPECT_EQ(scheduler.FocusRequest(), 1);
    // Request 2 was never removed by hand, yet it must no longer set a stop point for request 1.
    // The report ends at 1000 + 8999 = 9999, one byte before the end of the file.
    EXPECT_FALSE(scheduler.OnData(1, 1000, 8999)) << "the first runs to its end again";
}

// OnData returns true once a request reaches the position of the next one. Request 1 stands at
// 3999 after the first report and reaches 4000, where request 2 waits, with one byte more.
TEST(RangeSchedulerTest, EarlierRequestStopsWhereTheNextOneStands) {
    RangeScheduler scheduler;
    scheduler.SetFileSize(10000);
    scheduler.SetStart(0, -1);
    scheduler.AddRequest(1, 0, -1);
    scheduler.AddRequest(2, 4000, 6000);
    EXPECT_FALSE(scheduler.OnData(1, 0, 3999));
    EXPECT_TRUE(scheduler.OnData(1, 3999, 1)) << "request 1 ends where request 2 began";
    EXPECT_FALSE(scheduler.OnData(7, 0, 10)) << "an unknown token";
    // Removing the neighbour takes the stop point with it, so going on past 4000 is no longer a
    // reason to stop.
    scheduler.RemoveRequest(2);
    // Alone again, request 1 runs to its own end.
    EXPECT_FALSE(scheduler.OnData(1, 4000, 1000));
}

TEST(RangeSchedulerTest, OpenRequestsTakeTheirLengthFromTheFirstSize) {
    RangeScheduler scheduler;
    // The download range and the request both begin before any size is known; the size that
    // follows gives the open request its length, 5000 - 100 = 4900.
    scheduler.SetStart(100, 0);
    scheduler.AddRequest(1, 100, -1);
    scheduler.SetFileSize(5000);
    scheduler.SetFileSize(9000);  // only the first size counts
    // The open length is cut at the end of the file: 5000 - 4000 = 1000, where the second size
    // would have given 5000. Request 1 already covers these bytes, but bytes under way still count
    // as missing here.
    EXPECT_EQ(scheduler.ClipToMissing(4000, -1), (ByteRange{4000, 1000}));
    // Only a request with a length can serve the download range.
    EXPECT_EQ(scheduler.FocusRequest(), 1);
    std::vector<ByteRange> plan;
    std::vector<std::int64_t> cancels;
    scheduler.Plan(plan, cancels);
    // The request now reaches to the end of the file and serves the whole download range, so there
    // is nothing to plan and nothing to cancel.
    EXPECT_TRUE(plan.empty()) << DescribeRanges(plan);
    EXPECT_TRUE(cancels.empty());
}

TEST(RangeSchedulerTest, LookAheadRangesPromoteTheNewestRemaining) {
    RangeScheduler scheduler;
    scheduler.SetFileSize(10'000'000);
    scheduler.AddReadRange(1'000'000, 100);
    scheduler.AddReadRange(2'000'000, 100);
    scheduler.AddReadRange(3'000'000, 100);
    // A length that is off by one leaves the range in place, which is why the next call can still
    // remove it.
    EXPECT_FALSE(scheduler.RemoveReadRange(3'000'000, 99)) << "only exact ranges are removed";
    EXPECT_TRUE(scheduler.RemoveReadRange(3'000'000, 100));
    // 2,000,000 is the newest now, unserved and urgent: with every place
    // taken it replaces the request that serves only older look-ahead.
    scheduler.AddRequest(1, 1'000'000, 100);
    // This request serves the main range and request 3 the download range, both set below. With
    // all three places taken, request 1 is the one that can give way.
    scheduler.AddRequest(2, 5'000'000, 100);
    scheduler.SetMainRange(5'000'000, 100);
    scheduler.SetStart(9'000'000, 1'000'000);
    scheduler.AddRequest(3, 9'000'000, 1'000'000);
    std::vector<ByteRange> plan;
    std::vector<std::int64_t> cancels;
    scheduler.Plan(plan, cancels);
    EXPECT_EQ(plan, (std::vector<ByteRange>{{2'000'000, 100}})) << DescribeRanges(plan);
    EXPECT_EQ(cancels, std::vector<std::int64_t>{1}) << "the request for older look-ahead gives way";
}

// One scheduler goes through the whole life of a main range, and plan is reused throughout. The
// empty results after filled ones hold only because Plan replaces what the vector held before.
TEST(RangeSchedulerTest, MainRangeLeavesOnceItsBytesArePresent) {
    RangeScheduler scheduler;
    scheduler.SetFileSize(10000);
    // Bytes 5000 to 9999 are present, so a main range from 6000 to the end has nothing left to
    // fetch.
    scheduler.AddDoneRange(5000, 5000);
    scheduler.SetMainRange(6000, -1);
    std::vector<ByteRange> plan;
    std::vector<std::int64_t> cancels;
    scheduler.Plan(plan, cancels);
    EXPECT_TRUE(plan.empty()) << "a complete main range is never added";
    scheduler.ResetDoneRanges();
    // The range has to be set again because the first attempt was dropped as complete. With no
    // bytes present it is planned up to the end of the file: 10000 - 6000 = 4000.
    scheduler.SetMainRange(6000, -1);
    scheduler.Plan(plan, cancels);
    EXPECT_EQ(plan, (std::vector<ByteRange>{{6000, 4000}})) << DescribeRanges(plan);
    scheduler.AddDoneRange(0, 10000);
    // This time a main range is already stored; setting it again with its bytes present has to
    // take it out.
    scheduler.SetMainRange(6000, -1);
    scheduler.Plan(plan, cancels);
    EXPECT_TRUE(plan.empty()) << "a present main range is removed";
    scheduler.Reset();
    scheduler.SetMainRange(0, 10);
    scheduler.Plan(plan, cancels);
    EXPECT_EQ(plan, (std::vector<ByteRange>{{0, 10}})) << "a reset forgets the bytes present but not the size";
}

// The protocol ends a download only when nothing is missing: a plan made
// while a request still served the gap says nothing once that request ended.
TEST(RangeSchedulerTest, MissingBytesOutliveTheRequestThatServedThem) {
    // HasMissing looks at the bytes alone, while Plan also takes running requests into account. An
    // empty plan is therefore no sign that a download is complete.
    RangeScheduler scheduler;
    scheduler.SetStart(0, -1);
    EXPECT_TRUE(scheduler.HasMissing()) << "an open range of unknown size";
    scheduler.SetFileSize(10000);
    scheduler.AddRequest(1, 0, 10000);
    std::vector<ByteRange> plan;
    std::vector<std::int64_t> cancels;
    scheduler.Plan(plan, cancels);
    EXPECT_TRUE(plan.empty()) << "the running request serves the gap";
    scheduler.OnData(1, 0, 4000);
    scheduler.RemoveRequest(1);
    EXPECT_TRUE(scheduler.HasMissing());
    // Only bytes 4000 to 9999 are added here. Nothing is missing afterwards because the 4000 bytes
    // reported through OnData count as present and stay so after their request is removed.
    scheduler.AddDoneRange(4000, 6000);
    EXPECT_FALSE(scheduler.HasMissing());
}

}  // namespace
