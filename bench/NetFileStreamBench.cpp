// Writing a cache stream the way a download does (10 KiB writes, a flush per
// batch, each flush syncing the data and rewriting the side file), and the
// hand-over copy of a finished file in 64 KiB steps.
#include "engine/download/stream/FileCopier.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFileSize = 4 * 1024 * 1024;
constexpr std::int32_t kWrite = 10 * 1024;

fs::path BenchFolder() {
    const fs::path dir = fs::temp_directory_path() / ("plimo-stream-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Arg: writes per flush.
void NetFileStreamSequentialWrite(benchmark::State& state) {
    const fs::path dir = BenchFolder();
    const std::vector<char> piece(kWrite, 'x');
    std::int64_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto stream = engine::StreamAutoPtr<engine::NetFileStream>::Adopt(
            new engine::NetFileStream((dir / "song.mp3").string(), kFileSize, false));
        state.ResumeTiming();
        std::int32_t error = 0;
        std::int64_t count = 0;
        for (std::int64_t offset = 0; offset < kFileSize; offset += kWrite) {
            const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(kWrite, kFileSize - offset));
            stream->Write(error, offset, piece.data(), length);
            if (++count % state.range(0) == 0) stream->Flush(error);
        }
        stream->Flush(error);
        written += kFileSize;
    }
    state.SetBytesProcessed(written);
    fs::remove_all(dir);
}
BENCHMARK(NetFileStreamSequentialWrite)->Arg(4)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void FileCopierCopy(benchmark::State& state) {
    const fs::path dir = BenchFolder();
    const fs::path source = dir / "cache.mp3";
    const fs::path target = dir / "song.mp3";
    {
        std::ofstream out(source, std::ios::binary);
        const std::vector<char> piece(65536, 'y');
        for (std::int64_t i = 0; i < kFileSize / 65536; ++i) out.write(piece.data(), 65536);
    }
    std::int64_t copied = 0;
    for (auto _ : state) {
        state.PauseTiming();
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
