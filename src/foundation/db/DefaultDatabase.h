#pragma once

#include "foundation/db/Connection.h"
#include "foundation/db/DbResult.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace db {

/// Where the default database lives and how an older file is brought up.
struct DatabaseConfiguration {
    std::filesystem::path file;
    std::int64_t schemaVersion = 0;
    /// Called, inside the opening transaction and before the tables are
    /// checked and the missing ones made, with the stored version when an
    /// existing file has a lower one.
    std::function<void(Connection&, std::int64_t oldSchemaVersion)> migration;
    /// How long a statement waits for another connection's lock before it
    /// fails as busy. Long enough for any write of the stores: a writer that
    /// holds the lock longer than this is a fault worth an error.
    std::chrono::milliseconds busyTimeout{10000};
};

/// The database every record store uses. Each thread gets its own connection,
/// opened on first use: journal in WAL mode and a busy time-out, so writers
/// on background queues and readers on the main thread wait for each other
/// instead of failing. Opening runs the migration step of an older file,
/// checks that the tables and indexes the file has are the shape the
/// registered record kinds need, creates the missing ones and sets the
/// stored version, all in one write transaction; a file of another shape,
/// or of a newer schema version, fails as `kSchemaMismatch` and is left as
/// it was.
///
/// Thread contract: every operation from any thread. A new configuration or
/// a newly registered table is taken up by each thread at its next
/// `connection`; connections close when their thread ends.
class DefaultDatabase {
public:
    DefaultDatabase() = delete;

    static void setDefaultConfiguration(DatabaseConfiguration configuration);
    static DatabaseConfiguration defaultConfiguration();

    /// Adds a record kind's table. `createStatement` is a constant
    /// "CREATE TABLE IF NOT EXISTS …" of the code; registering it again does
    /// nothing.
    static void registerTable(const char* createStatement);

    /// The calling thread's connection, opened when needed; while the run
    /// goes without its database, the `kWithoutDatabase` error.
    static DbResult<Connection*> connection();

    /// Closes every thread's connection (each reopens at its next
    /// `connection`) and opens the calling thread's anew, checking first
    /// that no page of the file is damaged (a damaged one fails as
    /// `SQLITE_CORRUPT`). For the opening at start and after a file was
    /// replaced.
    static DbResult<Connection*> reopenChecked();

    /// Goes on without the database until the next configuration: every
    /// `connection` answers `kWithoutDatabase` with the reason, without
    /// touching the file.
    static void goWithout(DbError reason);
};

}  // namespace db
