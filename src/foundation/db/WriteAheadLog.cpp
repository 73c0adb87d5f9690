#include "foundation/db/WriteAheadLog.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace db {

namespace {

using Clock = std::chrono::steady_clock;

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// The connection's busy time-out in milliseconds.
int busyTimeoutOf(sqlite3* handle) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(handle, "PRAGMA busy_timeout", -1, &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, Finalize> statement(raw);
    return statement && sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int(statement.get(), 0) : 0;
}

constexpr auto kRetryPause = std::chrono::microseconds(100);

int tryAgainUntil(void* deadline, int) {
    if (Clock::now() >= *static_cast<Clock::time_point*>(deadline)) return 0;
    std::this_thread::sleep_for(kRetryPause);
    return 1;
}

// Writers that pass the limit take turns here, so they wait for the log to
// be emptied instead of filling it further; SQLite answers a second
// checkpoint at once and would let them write on.
struct ForcedCheckpoints {
    std::mutex turn;
    std::atomic<std::uint64_t> done{0};
};

ForcedCheckpoints& forcedCheckpoints() {
    static auto* const shared = new ForcedCheckpoints();
    return *shared;
}

// Waits, within the busy time-out, for the readers' snapshots to move on and
// for a checkpoint another connection runs to end, then writes the log back
// and empties it. SQLite's own busy handler sleeps ever longer between tries
// and so misses the short gaps between a busy reader's snapshots; this one
// tries again every 100 µs. A checkpoint already running is never waited for
// by SQLite: that is tried again here.
void checkpointAndEmpty(sqlite3* handle, const char* schema) {
    auto& forced = forcedCheckpoints();
    const std::uint64_t seen = forced.done;
    const std::lock_guard turn(forced.turn);
    // Another writer emptied the log while this one waited for its turn.
    if (forced.done != seen) return;
    const int timeout = busyTimeoutOf(handle);
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
    sqlite3_busy_handler(handle, tryAgainUntil, &deadline);
    // A log still busy at the deadline is tried again at the next commit.
    while (sqlite3_wal_checkpoint_v2(handle, schema, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_BUSY &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(kRetryPause);
    }
    sqlite3_busy_timeout(handle, timeout);
    ++forced.done;
}

// Runs after each commit, with the write lock released.
int checkpointAfterCommit(void*, sqlite3* handle, const char* schema, int frames) {
    if (frames >= kForcedCheckpointFrames) {
        checkpointAndEmpty(handle, schema);
    } else if (frames >= kPassiveCheckpointFrames) {
        sqlite3_wal_checkpoint_v2(handle, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
}

}  // namespace

DbStatus boundWriteAheadLog(Connection& connection) {
    // A pragma takes no bound values; the limit is a number of the code.
    const std::string limit = "PRAGMA journal_size_limit = " + std::to_string(kJournalSizeLimit);
    if (auto status = connection.exec(limit.c_str()); !succeeded(status)) return status;
    // Takes the place of SQLite's own automatic checkpoint.
    sqlite3_wal_hook(connection.handle(), checkpointAfterCommit, nullptr);
    return {};
}

}  // namespace db
