// The checksum verifier hashing a cached file in steps of three 64 KiB pieces,
// beside md5sum over the same file in the same run: the verifier must keep
// well ahead of a loopback download (hundreds of MB/s).
#include "engine/download/ChecksumVerifier.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <vector>

namespace {

// 32 MiB is 33554432 bytes; at three 64 KiB pieces, 196608 bytes, a step, that makes about 171
// steps.
constexpr std::int64_t kFileSize = 32 * 1024 * 1024;

// Created on the first call and removed at program exit, so both benchmarks find the same folder.
const test::TempDir& Folder() {
    static const test::TempDir dir;
    return dir;
}

std::filesystem::path BenchFile() {
    const std::filesystem::path path = Folder() / "song.mp3";
    // Only the first caller writes the file, and the later ones reuse it. The fixed seed gives the
    // same bytes in every run.
    if (!std::filesystem::exists(path)) {
        std::mt19937 engine(7);
        std::vector<char> bytes(kFileSize);
        for (auto& b : bytes) b = static_cast<char>(engine());
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // anyone opens the path.
        std::ofstream(path, std::ios::binary).write(bytes.data(), kFileSize);
    }
    return path;
}

void ChecksumVerifierSteps(benchmark::State& state) {
    const std::filesystem::path path = BenchFile();
    auto stream =
        engine::StreamAutoPtr<engine::NetStreamBase>::Adopt(new engine::NetFileStream(path.string(), 0, true));
    engine::ChecksumVerifier verifier(stream, "");
    std::int64_t steps = 0;
    for (auto _ : state) {
        // Each pass begins with a reset, then steps with false until that returns false, then with
        // true, and only then reads the result.
        verifier.Reset(stream);
        while (verifier.Step(false)) ++steps;
        while (verifier.Step(true)) ++steps;
        benchmark::DoNotOptimize(verifier.Result());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
    // kAvgIterations divides the total, so the figure shown is steps per pass over the file.
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
}

void Md5sumProgram(benchmark::State& state) {
    const std::string path = BenchFile().string();
    for (auto _ : state) {
        const test::ProcessResult result = test::runProcess({"md5sum", path});
        if (result.exitCode != 0) state.SkipWithError("md5sum failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
}

}  // namespace

BENCHMARK(ChecksumVerifierSteps)->Unit(benchmark::kMillisecond)->UseRealTime();
// The hashing happens in a child process, whose work this process's CPU time would miss;
// wall-clock time on both benchmarks keeps their rates comparable. This one includes starting the
// program.
BENCHMARK(Md5sumProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
