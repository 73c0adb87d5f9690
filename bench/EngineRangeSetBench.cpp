// Range sets with many fragments, and writing a side file for a badly
// fragmented download.
#include "engine/download/stream/InfoFile.h"
#include "engine/download/stream/RangeSet.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

// A set of n fragments of 512 bytes spaced 4096 apart.
engine::RangeSet Fragmented(std::int64_t n) {
    engine::RangeSet set;
    for (std::int64_t i = 0; i < n; ++i) set.Add(i * 4096, 512);
    return set;
}

// A piece added inside an existing fragment of a set of n: the lookup and
// merge work of every Add, without the set growing during the run.
void RangeSetAdd(benchmark::State& state) {
    engine::RangeSet set = Fragmented(state.range(0));
    std::int64_t i = 0;
    for (auto _ : state) {
        set.Add((i % state.range(0)) * 4096 + 100, 16);
        ++i;
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(RangeSetAdd)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oLogN);

void RangeSetContinuousLength(benchmark::State& state) {
    const engine::RangeSet set = Fragmented(state.range(0));
    std::int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.ContinuousLength((i % state.range(0)) * 4096 + 100));
        ++i;
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(RangeSetContinuousLength)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oLogN);

// Writing the side file of 10k ranges that all survive the thinning (each
// longer than the 16 KiB threshold); reports the file's size.
void InfoFileWrite(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("plimo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    engine::InfoFile info((dir / "song.mp3").string(), ".info");
    std::vector<engine::ByteRange> ranges;
    for (std::int64_t i = 0; i < state.range(0); ++i) ranges.push_back({i * 65536, 32768});
    info.SetFileSize(state.range(0) * 65536);
    for (auto _ : state) {
        if (!info.Write(ranges)) state.SkipWithError("write failed");
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(info.FirstPath()));
    std::filesystem::remove_all(dir);
}
BENCHMARK(InfoFileWrite)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
