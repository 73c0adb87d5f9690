// The folder scan of the file selection over 200 generated songs, with and
// without content hashes, beside md5sum of the same files in one run. Prints
// each one's files per second after the benchmark table.
#include "library/files/SelectFile.h"

#include "platform/runloop/RunLoop.h"
#include "player/playback/PlayingInfo.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFileCount = 200;

// Never gives a hash, so every scan reads and hashes every file.
class ForgettingStore : public PlayingSongHashStore {
public:
    std::optional<std::string> hashWithPath(const std::filesystem::path&) override { return std::nullopt; }
    // Drops the hash, so a later pass finds nothing left by an earlier one.
    void setHash(const std::string&, const std::filesystem::path&) override {}
};

struct SongFolder {
    SongFolder();
    test::TempDir dir;
    std::vector<std::filesystem::path> files;
};

// Encodes one 20 s song of roughly 480 KB and copies it, so setup needs a single encode; the files
// differ in name but not in content.
SongFolder::SongFolder() {
    const auto source = dir / "source.mp3";
    test::runProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=20:sample_rate=44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a",
                      "192k", "-metadata", "artist=Bench", "-metadata", "album=Scans", source.string()});
    // Only this folder is scanned. The source song lies beside it, not in it, so a scan should
    // count exactly kFileCount files.
    const auto songs = dir / "songs";
    std::filesystem::create_directories(songs);
    for (int i = 0; i < kFileCount; ++i) {
        const auto file = songs / ("Singer " + std::to_string(i) + "-Song.mp3");
        std::filesystem::copy_file(source, file);
        files.push_back(file);
    }
    std::filesystem::remove(source);
}

const SongFolder& songFolder() {
    static const SongFolder folder;
    return folder;
}

// Set by measure and printed by main. The library may call a benchmark function several times
// while it settles the iteration count; each call overwrites the figure, so the last one stands. A
// benchmark left out by a filter leaves 0.
double withHashFilesPerSecond = 0;
double withoutHashFilesPerSecond = 0;
double md5sumFilesPerSecond = 0;

template <typename Work>
void measure(benchmark::State& state, double& filesPerSecond, Work work) {
    work();  // into the page cache
    std::chrono::duration<double> elapsed{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        // Adds up the work alone, so draining the run loop stays out of this figure, just as
        // PauseTiming keeps it out of the library's own.
        elapsed += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        // The window updates the scan sends have no main loop here.
        plat::RunLoop::main().runOnce();
        state.ResumeTiming();
    }
    // Passes times files over seconds: 10 passes in 4 s give 10 × 200 / 4 = 500 files/s.
    filesPerSecond = static_cast<double>(state.iterations()) * kFileCount / elapsed.count();
    state.SetItemsProcessed(state.iterations() * kFileCount);
}

void scan(benchmark::State& state, bool hashing, double& filesPerSecond) {
    PlayingInfo::installServices({nullptr, std::make_shared<ForgettingStore>()});
    const auto selectFile = std::make_shared<SelectFile>();
    selectFile->setNoNeedHash(!hashing);
    const auto folder = songFolder().dir / "songs";
    measure(state, filesPerSecond, [&] {
        const auto songs = selectFile->scanDir(folder);
        // The rate assumes kFileCount files per pass, so a different count is reported on stderr;
        // the run goes on.
        if (songs.size() != kFileCount) std::fprintf(stderr, "scan found %zu files\n", songs.size());
        benchmark::DoNotOptimize(songs);
    });
    selectFile->setScanning(false);
    // Puts an empty set of services back, so the forgetting store does not stay installed after
    // this run.
    PlayingInfo::installServices({});
}

void ScanWithHash(benchmark::State& state) { scan(state, true, withHashFilesPerSecond); }
void ScanWithoutHash(benchmark::State& state) { scan(state, false, withoutHashFilesPerSecond); }

void Md5sum(benchmark::State& state) {
    // One process takes all the paths, so its start-up cost is spread over the 200 files.
    std::vector<std::string> argv = {"md5sum"};
    for (const auto& file : songFolder().files) argv.push_back(file.string());
    measure(state, md5sumFilesPerSecond, [&] { benchmark::DoNotOptimize(test::runProcess(argv).output); });
}

}  // namespace

BENCHMARK(ScanWithHash)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScanWithoutHash)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time matters here because the hashing runs in a child process, whose CPU time the library
// does not count by default.
BENCHMARK(Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime();

// Written out instead of using BENCHMARK_MAIN so that the summary line can follow the table, once
// all three figures are set.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("folder scan of %d files: with hashes %.0f files/s, without %.0f files/s; md5sum %.0f files/s\n",
                kFileCount, withHashFilesPerSecond, withoutHashFilesPerSecond, md5sumFilesPerSecond);
    return 0;
}
