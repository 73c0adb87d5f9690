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
    /// Called, inside the opening transaction, with the stored version when
    /// an existing file has a lower one.
    std::function<void(Connection&, std::int64_t oldSchemaVersion)> migration;
    /// How long a statement waits for another connection's lock before it
    /// fails as busy. Long enough for any write of the stores: a writer that
    /// holds the lock longer than this is a fault worth an error.
    std::chrono::milliseconds busyTimeout{10000};
};

/// The database every record store uses. Each thread gets its own connection,
/// opened on first use: journal in WAL mode and a busy time-out, so writers
/// on background queues and readers on the main thread wait for each other
/// instead of failing. Opening creates the tables of the registered record
/// kinds when missing, runs the migration step and sets the stored version,
/// all in one write transaction.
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

    /// The calling thread's connection, opened when needed.
    static DbResult<Connection*> connection();
};

}  // namespace db
