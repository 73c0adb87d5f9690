// Key-value writes per second on a real database file, each in its own
// transaction (as the stores write) beside the same writes in one
// transaction; and the cache-size walk over 10,000 files beside `du -sb` of
// the same folders. Prints the figures after the benchmark table.
#include "foundation/db/DefaultDatabase.h"
#include "foundation/db/WriteTransaction.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/records/KeyValueRecords.h"
#include "foundation/records/WebModelDAL.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kWritesPerBatch = 1000;
constexpr int kCacheFiles = 10000;
const char* const kCacheFolders[] = {"Songs", "Lyric", "Portrait"};

// ReportRuns fills these four and main prints them once the benchmarks are done. A benchmark left
// out by a command-line filter leaves its figure at 0.
double separateWritesPerSecond = 0;
double batchedWritesPerSecond = 0;
double walkSeconds = 0;
double duSeconds = 0;

std::string keyOf(int i) { return "key-" + std::to_string(i); }

void SeparateTransactions(benchmark::State& state) {
    const WebModelDAL store;
    for (auto _ : state) {
        // The value is the first argument and the key the second. The keys key-0 to key-999 come
        // round again in every iteration, so the set of keys stops growing after the first pass.
        for (int i = 0; i < kWritesPerBatch; ++i) store.setString("value", keyOf(i));
    }
    // One item is one write, not one batch of 1000.
    state.SetItemsProcessed(state.iterations() * kWritesPerBatch);
}

void OneTransaction(benchmark::State& state) {
    auto& connection = *db::DefaultDatabase::connection().value();
    for (auto _ : state) {
        auto transaction = db::WriteTransaction::begin(connection);
        // Begin, prepare and commit all lie inside the timed loop, so each batch of 1000 writes
        // carries their cost once.
        auto upsert = connection.prepare(KeyValueRecords::webModel().upsert);
        for (int i = 0; i < kWritesPerBatch; ++i) {
            upsert.value().bindText(1, keyOf(i));
            upsert.value().bindText(2, "value");
            upsert.value().run();
            // One prepared statement serves the whole batch, so it is reset after each run before
            // the next key is bound.
            upsert.value().reset();
        }
        transaction.value().commit();
    }
    state.SetItemsProcessed(state.iterations() * kWritesPerBatch);
}

void FolderSizeAtPathsName(benchmark::State& state) {
    for (auto _ : state) {
        // These names repeat kCacheFolders and must match it, or the walk and du would measure
        // different folders.
        benchmark::DoNotOptimize(DirectoryManager::folderSizeAtPathsName({"Songs", "Lyric", "Portrait"}));
    }
}

void DuSb(benchmark::State& state) {
    std::vector<std::string> command = {"du", "-sb"};
    // The paths are put together before the loop; the timed part is the whole life of the du
    // process, its start included.
    for (const char* name : kCacheFolders) command.push_back((DirectoryManager::cacheDirectory() / name).string());
    for (auto _ : state) benchmark::DoNotOptimize(test::runProcess(command));
}

// Seconds per iteration or items per second, from a finished run.
class Figures final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const auto name = run.benchmark_name();
            // The adjusted time comes in the unit the benchmark was registered with, so this
            // divisor holds only while all four use kMillisecond. A batch of 50 ms gives 0.05 s,
            // and 1000 / 0.05 makes 20000 writes per second.
            const double perIteration = run.GetAdjustedRealTime() / 1e3;  // ms to s
            // Compared by prefix because UseRealTime adds a suffix to the reported name.
            if (name.starts_with("SeparateTransactions")) separateWritesPerSecond = kWritesPerBatch / perIteration;
            if (name.starts_with("OneTransaction")) batchedWritesPerSecond = kWritesPerBatch / perIteration;
            if (name.starts_with("FolderSizeAtPathsName")) walkSeconds = perIteration;
            if (name.starts_with("DuSb")) duSeconds = perIteration;
        }
    }
};

void makeCache() {
    for (int i = 0; i < kCacheFiles; ++i) {
        // File 1234 goes to Lyric (1234 % 3 = 1), subfolder 2 (1234 / 500), with 1234 bytes; sizes
        // wrap to 0 at every 4096th file.
        const auto folder = DirectoryManager::cacheDirectory() / kCacheFolders[i % 3] / std::to_string(i / 500);
        // An ofstream does not create missing folders; for a folder that exists this call does
        // nothing.
        std::filesystem::create_directories(folder);
        std::ofstream(folder / (std::to_string(i) + ".bin")) << std::string(static_cast<std::size_t>(i % 4096), 'c');
    }
}

}  // namespace

BENCHMARK(SeparateTransactions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FolderSizeAtPathsName)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time matters most here: du works in a child process, whose CPU time is not counted as this
// thread's.
BENCHMARK(DuSb)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    const test::TempDir home;
    ::setenv("PLIMO_HOME", home.path().c_str(), 1);
    KeyValueRecords::registerKinds();
    db::DefaultDatabase::setDefaultConfiguration({home / "plimo2.realm", 2, {}});
    // OneTransaction takes the value of this same connection without a check of its own, so a
    // failed open has to end the program here.
    if (!db::DefaultDatabase::connection()) {
        std::fprintf(stderr, "records bench: the database did not open\n");
        return 1;
    }
    makeCache();

    benchmark::Initialize(&argc, argv);
    // The summary below depends on this reporter being passed in, as nothing else sets the
    // figures.
    Figures reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("key-value writes: %.0f/s each in its own transaction, %.0f/s in one transaction\n",
                separateWritesPerSecond, batchedWritesPerSecond);
    std::printf("cache size of %d files: walk %.2f ms, du -sb %.2f ms\n", kCacheFiles, walkSeconds * 1e3,
                duSeconds * 1e3);
}
