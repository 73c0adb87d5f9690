#pragma once

#include "foundation/db/Connection.h"
#include "foundation/db/DbResult.h"

#include <cstdint>
#include <filesystem>

/// The opening of the default database at start, once its configuration
/// (file by application version, schema version 2, `migrate` as the
/// migration step) is set.
///
/// Thread contract: `open` on one thread at start, before other accesses;
/// `upgraded` from any thread.
class LibraryDatabase {
public:
    LibraryDatabase() = delete;

    /// The schema version the library's records need.
    static constexpr std::int64_t kSchemaVersion = 2;

    /// Deletes "defalut.realm" in the database folder, registers the
    /// library's record kinds and opens the default database once, checking
    /// the whole file. When opening fails: logs "db init exception" under
    /// "AppProcedures tag", writes the outdated-database line to the system
    /// log, and goes on. A damaged file, or one that is no database, is kept
    /// beside as "<name>.damaged-<UTC time>" and a new file is opened (then
    /// the answer is success); a file of another schema is kept as it is, the
    /// system log says so, and the run goes on without a database; a busy or
    /// locked file is left alone, and accesses answer errors while it stays
    /// so.
    static db::DbStatus open();

    /// The migration step: changes no data, and notes that the database was
    /// upgraded when the stored schema version is below `kSchemaVersion`.
    static void migrate(db::Connection& connection, std::int64_t oldSchemaVersion);

    /// Whether the last `open` brought up an older schema (each `open`
    /// clears it first); read by the start-up report.
    static bool upgraded();
};
