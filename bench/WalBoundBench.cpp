// The database's write-ahead log under a burst: three writer threads, each
// row in its own transaction as the stores write, beside a reader that holds
// a snapshot for 2 ms at a time, for 10 s. Ours (the default database, with
// its bounded log) beside SQLite's own automatic checkpoint on the same
// workload; prints the write rate and the largest log seen for each.
#include "foundation/db/DefaultDatabase.h"
#include "foundation/db/WriteTransaction.h"

#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kTable = "CREATE TABLE IF NOT EXISTS WalBurst (key TEXT PRIMARY KEY NOT NULL, value TEXT)";
constexpr int kWriters = 3;
constexpr auto kBurst = std::chrono::seconds(10);

struct Figures {
    double writesPerSecond = 0;
    double walPeakMiB = 0;
};

// Filled by the benchmarks and printed by main after they have run; a benchmark that is filtered
// out leaves zeros.
Figures ours;
Figures sqliteOwn;

enum class Checkpoints { Ours, SqliteOwn };

// The thread's connection: the default database's, or a plain SQLite one
// with the same journal settings and SQLite's own automatic checkpoint.
db::Connection* connectionFor(Checkpoints kind, const std::filesystem::path& file, std::optional<db::Connection>& own) {
    if (kind == Checkpoints::Ours) return db::DefaultDatabase::connection().value();
    // The caller's optional owns this connection, so it must outlive the returned pointer. For the
    // default database it stays empty.
    own.emplace(std::move(db::Connection::open(file).value()));
    // Set before the statements below, so a thread that meets another's lock waits up to 10 s
    // instead of failing at once.
    own->setBusyTimeout(std::chrono::seconds(10));
    own->exec("PRAGMA journal_mode = WAL");
    // SQLite keeps this setting per connection, unlike the journal mode, which stays with the
    // file, so each new connection must set it.
    own->exec("PRAGMA synchronous = NORMAL");
    own->exec(kTable);
    return &*own;
}

Figures burst(Checkpoints kind, const std::filesystem::path& file) {
    {
        std::optional<db::Connection> own;
        connectionFor(kind, file, own);  // makes the table before anyone writes
    }
    std::atomic<bool> running{true};
    std::atomic<long> writes{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            // Each thread asks for its connection from inside itself, and the optional lives as
            // long as the thread's loop.
            std::optional<db::Connection> own;
            db::Connection& connection = *connectionFor(kind, file, own);
            auto insert = connection.prepare("INSERT INTO WalBurst VALUES (?1, ?2)");
            const std::string value(200, 'v');
            // The writer's number and n make the key, such as "2-17", so writers never collide. A
            // failed begin still advances n, which only leaves a gap.
            for (long n = 0; running; ++n) {
                auto transaction = db::WriteTransaction::begin(connection);
                if (!transaction) continue;
                insert.value().bindText(1, std::to_string(w) + "-" + std::to_string(n));
                insert.value().bindText(2, value);
                insert.value().run();
                // SQLite refuses new bindings on a statement that has run and not been reset, so
                // the next round depends on this.
                insert.value().reset();
                // Only commits that succeeded count towards the rate.
                if (db::succeeded(transaction.value().commit())) ++writes;
            }
        });
    }
    threads.emplace_back([&] {
        std::optional<db::Connection> own;
        db::Connection& connection = *connectionFor(kind, file, own);
        auto newest = connection.prepare("SELECT max(rowid) FROM WalBurst");
        while (running) {
            connection.exec("BEGIN");
            // A plain BEGIN takes no snapshot; this first read does. While it is held, a
            // checkpoint cannot restart the log from its beginning, which is what lets the log
            // grow.
            newest.value().step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Reset comes before COMMIT because an unfinished read would keep the snapshot open
            // past it.
            newest.value().reset();
            connection.exec("COMMIT");
        }
    });

    const std::filesystem::path wal = file.string() + "-wal";
    std::uintmax_t largest = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kBurst) {
        std::error_code error;
        largest = std::max(largest, std::filesystem::file_size(wal, error) * !error);
        // The log is sampled about every 5 ms, so the peak is the largest size seen, and a shorter
        // spike can be missed.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    running = false;
    for (auto& thread : threads) thread.join();
    // Taken after the joins, so writes that finish after the flag drops are divided by the time
    // they really took.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {static_cast<double>(writes) / seconds, static_cast<double>(largest) / (1024.0 * 1024.0)};
}

void run(benchmark::State& state, Checkpoints kind, Figures& figures) {
    for (auto _ : state) {
        // A new folder for each run, so neither side starts with the other's rows or log.
        const test::TempDir folder;
        const auto file = folder / "plimo2.realm";
        // Must precede burst, whose threads ask for the default connection.
        if (kind == Checkpoints::Ours) db::DefaultDatabase::setDefaultConfiguration({file, 2, {}});
        figures = burst(kind, file);
    }
    state.counters["writes_per_s"] = figures.writesPerSecond;
    state.counters["wal_peak_MiB"] = figures.walPeakMiB;
}

void WalBurstOurs(benchmark::State& state) { run(state, Checkpoints::Ours, ours); }
void WalBurstSqliteAutocheckpoint(benchmark::State& state) { run(state, Checkpoints::SqliteOwn, sqliteOwn); }

}  // namespace

// One iteration is a whole 10 s burst. Real time is used because the work happens in other threads
// while this one mostly sleeps.
BENCHMARK(WalBurstOurs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(WalBurstSqliteAutocheckpoint)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    // Registered before any benchmark opens the default database; the plain SQLite connections
    // create the same table themselves.
    db::DefaultDatabase::registerTable(kTable);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("write-ahead log, %d writers and a reader for %lld s:\n", kWriters,
                static_cast<long long>(kBurst.count()));
    std::printf("  ours:                       %8.0f writes/s, log at most %7.1f MiB\n", ours.writesPerSecond,
                ours.walPeakMiB);
    std::printf("  SQLite's own checkpointing: %8.0f writes/s, log at most %7.1f MiB\n", sqliteOwn.writesPerSecond,
                sqliteOwn.walPeakMiB);
}
