// The local-file hash of the current-song record beside md5sum over the same
// 100 MB file, both from the page cache. Prints each one's MB/s and the
// ratio after the benchmark table.
#include "player/playback/PlayingInfo.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

namespace {

constexpr std::int64_t kFileSize = 100 * 1000 * 1000;

// Never gives a hash, so every call reads and hashes the file.
class ForgettingStore : public PlayingSongHashStore {
public:
    std::optional<std::string> hashWithPath(const std::filesystem::path&) override { return std::nullopt; }
    void setHash(const std::string&, const std::filesystem::path&) override {}
};

// The first call writes the file and later calls reuse it, so both benchmarks hash the same bytes.
// The folder is declared first because the initialiser of the path needs it.
const std::filesystem::path& sampleFile() {
    static const test::TempDir folder;
    static const auto file = [] {
        const auto path = folder / "sample.bin";
        // The fixed seed gives the same contents on every run.
        std::mt19937_64 random(1);
        std::vector<std::uint64_t> block(1 << 16);
        std::ofstream out(path, std::ios::binary);
        for (std::int64_t written = 0; written < kFileSize;) {
            for (auto& word : block) word = random();
            // A block is 65536 words of 8 bytes, 524288 bytes, so 190 full blocks are followed by
            // a last write of 385280.
            const auto size = std::min<std::int64_t>(kFileSize - written, block.size() * sizeof(block[0]));
            out.write(reinterpret_cast<const char*>(block.data()), size);
            written += size;
        }
        return path;
    }();
    return file;
}

// Zero until the matching benchmark has run; a repeated call of it overwrites the earlier figure.
double plimoMBps = 0;
double md5sumMBps = 0;

template <typename Hash>
void measure(benchmark::State& state, double& mbps, Hash hash) {
    const auto& file = sampleFile();
    hash(file);  // into the page cache
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(hash(file));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Ten passes over the 100 MB in 2 s give 10 * 100 / 2 = 500 MB/s.
    mbps = static_cast<double>(state.iterations()) * kFileSize / 1e6 / elapsed.count();
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void LocalHashWithPath(benchmark::State& state) {
    // Must come before measure, whose first untimed hash already goes through the installed store.
    PlayingInfo::installServices({nullptr, std::make_shared<ForgettingStore>()});
    measure(state, plimoMBps, [](const auto& file) { return PlayingInfo::getLocalHashWithPath(file).value_or(""); });
    PlayingInfo::installServices({});
}

void Md5sum(benchmark::State& state) {
    // Each pass also pays for starting the process and collecting its output.
    measure(state, md5sumMBps, [](const auto& file) { return test::runProcess({"md5sum", file.string()}).output; });
}

}  // namespace

BENCHMARK(LocalHashWithPath)->Unit(benchmark::kMillisecond)->UseRealTime();
// The child process does the hashing, so this process's CPU time would miss it; real time counts
// it.
BENCHMARK(Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter can leave either figure at zero, and then there is no ratio to print.
    if (plimoMBps > 0 && md5sumMBps > 0) {
        std::printf("getLocalHashWithPath %.0f MB/s, md5sum %.0f MB/s, ratio %.2f\n", plimoMBps, md5sumMBps,
                    plimoMBps / md5sumMBps);
    }
}
