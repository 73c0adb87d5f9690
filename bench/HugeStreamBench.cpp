// Reading a huge stream: 4 KiB reads inside one part against 4 KiB reads that
// cross a part boundary (the first read stops at the part's end, a second
// one continues in the next part).
#include "engine/download/stream/HugeStream.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

namespace {

using engine::stream_helper::HugeStream;

constexpr std::int64_t kPart = 1024 * 1024;
constexpr std::int32_t kRead = 4096;

// Two complete parts of 1 MiB, as the engine builds a huge stream from streams.
engine::StreamAutoPtr<HugeStream> TwoParts(const test::TempDir& dir) {
    std::vector<engine::StreamAutoPtr<engine::NetStreamObject>> streams;
    for (const char* name : {"a", "b"}) {
        const std::filesystem::path path = dir / name;
        const std::vector<char> bytes(kPart, 'x');
        std::ofstream(path, std::ios::binary).write(bytes.data(), kPart);
        streams.push_back(
            engine::StreamAutoPtr<engine::NetStreamObject>::Adopt(new engine::NetFileStream(path.string(), 0, true)));
    }
    return engine::StreamAutoPtr<HugeStream>::Adopt(new HugeStream(2 * kPart, std::move(streams)));
}

// Arg 0: inside part 0; 1: across the boundary.
void HugeStreamRead(benchmark::State& state) {
    const test::TempDir dir;
    auto huge = TwoParts(dir);
    const bool across = state.range(0) == 1;
    const std::int64_t start = across ? kPart - kRead / 2 : kRead;
    std::vector<char> buffer(kRead);
    for (auto _ : state) {
        std::int32_t done = 0;
        while (done < kRead) {
            const std::int32_t count = huge->Read(buffer.data() + done, kRead - done, start + done);
            if (count <= 0) {
                state.SkipWithError("short read");
                break;
            }
            done += count;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRead);
    state.SetLabel(across ? "across a part boundary" : "inside a part");
}

}  // namespace

BENCHMARK(HugeStreamRead)->Arg(0)->Arg(1);
