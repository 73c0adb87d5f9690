// Block picking on a 100 MiB peer-to-peer download: 102,400 blocks in 1 MiB
// segments, half of them received in a scattered pattern.
#include "engine/p2p/file/SegmentList.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <random>
#include <vector>

namespace {

using plimo_p2p::detail::BlockEntry;
using plimo_p2p::detail::RequestSlot;
using plimo_p2p::detail::Segment;
using plimo_p2p::detail::SegmentList;

constexpr std::int64_t kFileSize = 100 * 1048576;

// Segments with every block received or not at random, half each; the
// pattern is the same in every run.
void HalfReceived(SegmentList& list) {
    list.BuildSegments(kFileSize, 0, 1048576, SegmentList::kMegabyteSegmentKind);
    std::mt19937 random(102);
    std::bernoulli_distribution received(0.5);
    for (Segment& segment : list.Segments())
        for (std::int32_t b = segment.FirstBlock(); b < segment.EndBlock(); ++b)
            if (received(random)) segment.SetBlockState(b, BlockEntry::kReceived);
}

void FindRun(benchmark::State& state) {
    SegmentList list;
    std::lock_guard lock(list.GetMutex());
    HalfReceived(list);
    std::vector<Segment>& segments = list.Segments();
    std::size_t i = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const Segment& segment = segments[i++ % segments.size()];
        std::int32_t first = 0, count = 0;
        std::uint64_t filler = 0;
        // From a different place in the segment each time.
        const std::int32_t from = segment.FirstBlock() + static_cast<std::int32_t>((i * 97) % 1024);
        benchmark::DoNotOptimize(segment.FindRun(false, from, first, count, filler));
        blocks += count;
    }
    state.counters["blocks_per_run"] =
        benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(FindRun);

// One refill of a 16-block window, then the blocks are handed back so that
// every pass finds the same states; the hand-back is part of the figure.
void PickForPeerWindow16(benchmark::State& state) {
    SegmentList list;
    std::lock_guard lock(list.GetMutex());
    HalfReceived(list);
    std::vector<Segment>& segments = list.Segments();
    std::vector<RequestSlot> window;
    window.reserve(16);
    std::size_t i = 0;
    for (auto _ : state) {
        Segment& segment = segments[i % segments.size()];
        const std::int32_t from = segment.FirstBlock() + static_cast<std::int32_t>((i * 97) % 1008);
        ++i;
        std::int32_t level = -1;
        window.clear();
        benchmark::DoNotOptimize(segment.PickForPeer(window, 16, false, from, false, 80, level, 7, false));
        for (const RequestSlot& slot : window) segment.ReleaseRequest(slot.block);
    }
    state.counters["bytes_per_block_entry"] = static_cast<double>(sizeof(BlockEntry));
    std::size_t entryBytes = 0;
    for (const Segment& segment : segments)
        entryBytes += segment.HasEntries() ? static_cast<std::size_t>(segment.BlockCount()) * sizeof(BlockEntry) : 0;
    state.counters["bytes_per_block_all_in"] =
        static_cast<double>(entryBytes + segments.capacity() * sizeof(Segment)) / (kFileSize / Segment::kBlockSize);
}
BENCHMARK(PickForPeerWindow16);

}  // namespace
