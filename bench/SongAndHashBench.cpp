// Local-file hash lookups per second over 10,000 records (one runs for every
// file of a folder scan and of every music-library scan), and hash writes per
// second, each in its own transaction as the store writes them, on a real
// database file. SetItemsProcessed gives the per-second figures.
#include "foundation/db/DefaultDatabase.h"
#include "library/db/LibraryRecordKinds.h"
#include "library/db/SongAndHashDAL.h"

#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kRecords = 10000;

std::string pathOf(int i) {
    return "/home/user/Music/album " + std::to_string(i / 12) + "/track " + std::to_string(i) + ".mp3";
}

void HashWithPath(benchmark::State& state) {
    const SongAndHashDAL store;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.hashWithPath(pathOf(i)));
        i = (i + 7919) % kRecords;
    }
    state.SetItemsProcessed(state.iterations());
}

void HashWithUnknownPath(benchmark::State& state) {
    const SongAndHashDAL store;
    for (auto _ : state) benchmark::DoNotOptimize(store.hashWithPath("/home/user/Music/new.mp3"));
    state.SetItemsProcessed(state.iterations());
}

void SetHashForPath(benchmark::State& state) {
    const SongAndHashDAL store;
    int i = 0;
    for (auto _ : state) {
        store.setHash("0123456789abcdef0123456789abcdef", pathOf(i));
        i = (i + 1) % (2 * kRecords);  // half replace a hash, half add a record
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(HashWithPath)->UseRealTime();
BENCHMARK(HashWithUnknownPath)->UseRealTime();
BENCHMARK(SetHashForPath)->UseRealTime();

int main(int argc, char** argv) {
    const test::TempDir home;
    registerLibraryRecordKinds();
    db::DefaultDatabase::setDefaultConfiguration({home / "plimo2.realm", 2, {}});
    const SongAndHashDAL store;
    for (int i = 0; i < kRecords; ++i) {
        if (!db::succeeded(store.setHash(std::to_string(i), pathOf(i)))) {
            std::fprintf(stderr, "song-hash bench: the records could not be written\n");
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
