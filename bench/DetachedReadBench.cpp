// Reading a file in the demuxer's 32 KB steps directly and through the
// detached reader thread (one hand-off and one extra copy per read).
#include "engine/media/source/DetachedDataSource.h"
#include "engine/media/source/FileDataSource.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace PlimoPlayer;

constexpr int kReadSize = 32768;
// 8 MiB, so one pass is 256 full reads of 32768 bytes. Keep it a multiple of 1 << 20: the writing
// loop divides by that, and a remainder would leave the file shorter than the byte count reported.
constexpr int kFileSize = 8 << 20;

// The static's initialiser writes the file on the first call, so both benchmarks read the same
// one.
const std::string& samplePath() {
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "plimo-detached-bench.bin").string();
        std::ofstream out(file, std::ios::binary);
        const std::vector<char> block(1 << 20, 'x');
        for (int i = 0; i < kFileSize / (1 << 20); ++i) out.write(block.data(), block.size());
        // Registered before `path` is fully constructed, so it runs after `path` is destroyed and
        // has to build the name again. The two names must match.
        std::atexit([] { std::remove((std::filesystem::temp_directory_path() / "plimo-detached-bench.bin").c_str()); });
        return file;
    }();
    return path;
}

void readAll(benchmark::State& state, DataSource& source) {
    std::vector<std::uint8_t> buffer(kReadSize);
    for (auto _ : state) {
        // Each pass starts from the beginning; without the seek, later passes would start at the
        // end and read nothing.
        if (source.seek(0, SEEK_SET) != 0) state.SkipWithError("seek failed");
        while (source.read(buffer.data(), kReadSize) > 0) {
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void DirectFileRead(benchmark::State& state) {
    FileDataSource source(samplePath().c_str());
    if (source.open() != 0) return state.SkipWithError("open failed");
    readAll(state, source);
}
BENCHMARK(DirectFileRead);

void DetachedFileRead(benchmark::State& state) {
    DataSourcePtr source(new DetachedDataSource(std::make_unique<FileDataSource>(samplePath().c_str())));
    if (source->open() != 0) return state.SkipWithError("open failed");
    readAll(state, *source);
}
BENCHMARK(DetachedFileRead);

}  // namespace
