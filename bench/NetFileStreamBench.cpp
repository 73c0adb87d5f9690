// Writing a cache stream the way a download does (10 KiB writes, a flush per
// batch, each flush syncing the data and rewriting the side file), a reader's
// longest wait while a flush syncs a large file, and the hand-over copy of a
// finished file in 64 KiB steps.
#include "engine/download/stream/FileCopier.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Three benchmarks share one temporary folder, named by process id, and remove it when they
// finish. Two drive a stream made afresh for each iteration: one writes it through with periodic
// flushes, the other reads it from a second thread while the main thread flushes. The third copies
// a prepared file step by step. Preparation is kept out of the measured time by pausing the timer.
constexpr std::int64_t kFileSize = 4 * 1024 * 1024;
// Does not divide the file size: 4194304 / 10240 gives 409 full writes and a last one of 6144
// bytes, which is why the write loop clamps its length.
constexpr std::int32_t kWrite = 10 * 1024;

fs::path BenchFolder() {
    const fs::path dir = fs::temp_directory_path() / ("plimo-stream-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

using StreamPtr = engine::StreamAutoPtr<engine::NetFileStream>;

// A new stream of `size` bytes in an emptied folder.
StreamPtr FreshStream(const fs::path& dir, std::int64_t size) {
    // Clearing the whole folder also removes whatever an earlier stream left beside its data file,
    // so no iteration resumes from old state.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return StreamPtr::Adopt(new engine::NetFileStream((dir / "song.mp3").string(), size, false));
}

// Arg: writes per flush.
void NetFileStreamSequentialWrite(benchmark::State& state) {
    const fs::path dir = BenchFolder();
    const std::vector<char> piece(kWrite, 'x');
    std::int64_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto stream = FreshStream(dir, kFileSize);
        state.ResumeTiming();
        std::int32_t error = 0;
        std::int64_t count = 0;
        for (std::int64_t offset = 0; offset < kFileSize; offset += kWrite) {
            const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(kWrite, kFileSize - offset));
            stream->Write(error, offset, piece.data(), length);
            // Counts before testing, so with an argument of 4 the flushes follow writes 4, 8 and
            // so on up to 408, 102 in total.
            if (++count % state.range(0) == 0) stream->Flush(error);
        }
        // Covers the writes after the last full batch: with 410 writes and an argument of 4, the
        // final two.
        stream->Flush(error);
        written += kFileSize;
    }
    state.SetBytesProcessed(written);
    fs::remove_all(dir);
}
BENCHMARK(NetFileStreamSequentialWrite)->Arg(4)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// A player or the checksum reads while the download's flush syncs 64 MiB
// written since the last one: the longest single read, beside the sync.
void NetFileStreamReadDuringFlush(benchmark::State& state) {
    constexpr std::int64_t kSyncedSize = 64 * 1024 * 1024;
    constexpr std::int32_t kRead = 64 * 1024;
    const fs::path dir = BenchFolder();
    const std::vector<char> piece(1024 * 1024, 'z');
    std::vector<char> buffer(kRead);
    double longestReadMs = 0;
    double flushMs = 0;
    std::int64_t reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto stream = FreshStream(dir, kSyncedSize);
        std::int32_t error = 0;
        // The 1 MiB piece divides 64 MiB exactly, so 64 full writes fill the stream and no
        // clamping is needed. Nothing is flushed here, which leaves the data for the timed flush.
        for (std::int64_t offset = 0; offset < kSyncedSize; offset += static_cast<std::int64_t>(piece.size()))
            stream->Write(error, offset, piece.data(), static_cast<std::int32_t>(piece.size()));
        state.ResumeTiming();
        // Set before the thread starts, or the reader could see false and leave at once.
        std::atomic<bool> flushing{true};
        std::thread reader([&] {
            std::int64_t offset = 0;
            while (flushing) {
                const auto begin = std::chrono::steady_clock::now();
                stream->Read(buffer.data(), kRead, offset);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
                // The reader alone changes this maximum and the read count while it runs; the main
                // thread uses them only after the join, so they need no lock.
                longestReadMs = std::max(longestReadMs, ms);
                // Wraps to the start after 1024 reads of 64 KiB, so reading goes on for as long as
                // the flush does.
                offset = (offset + kRead) % kSyncedSize;
                ++reads;
            }
        });
        const auto begin = std::chrono::steady_clock::now();
        stream->Flush(error);
        flushMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        flushing = false;
        // The reader uses this iteration's stream and flag, so it must end before they go out of
        // scope. A read under way when the flag clears still finishes and is counted.
        reader.join();
    }
    state.counters["longest_read_ms"] = longestReadMs;
    // Totals are divided by the iteration count, so 90 ms over 3 iterations shows as 30, while the
    // longest read stays the maximum over the whole run.
    state.counters["flush_ms"] = benchmark::Counter(flushMs, benchmark::Counter::kAvgIterations);
    state.counters["reads"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
    fs::remove_all(dir);
}
BENCHMARK(NetFileStreamReadDuringFlush)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void FileCopierCopy(benchmark::State& state) {
    const fs::path dir = BenchFolder();
    const fs::path source = dir / "cache.mp3";
    const fs::path target = dir / "song.mp3";
    {
        // The enclosing block closes the file, so its buffered bytes are written out before
        // copying starts.
        std::ofstream out(source, std::ios::binary);
        const std::vector<char> piece(65536, 'y');
        for (std::int64_t i = 0; i < kFileSize / 65536; ++i) out.write(piece.data(), 65536);
    }
    std::int64_t copied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Gives each copy a missing target; on the first pass there is nothing to remove, which is
        // not an error.
        fs::remove(target);
        state.ResumeTiming();
        engine::FileCopier copier(source.string(), target.string());
        std::int32_t code = 0;
        std::int32_t error = 0;
        std::string path;
        if (!copier.Start(code, error, path)) state.SkipWithError("start failed");
        while (copier.Step(code, error, path) == 0) {
        }
        copied += kFileSize;
    }
    state.SetBytesProcessed(copied);
    fs::remove_all(dir);
}
BENCHMARK(FileCopierCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
