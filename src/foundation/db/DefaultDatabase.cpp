#include "foundation/db/DefaultDatabase.h"

#include "foundation/db/SchemaShape.h"
#include "foundation/db/WriteAheadLog.h"
#include "foundation/db/WriteTransaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace db {

namespace {

struct Shared {
    std::mutex mutex;
    DatabaseConfiguration configuration;
    std::vector<const char*> tables;
    // Bumped by every change, so each thread knows when to reopen.
    std::uint64_t generation = 1;
    // Set when the run goes on without the database.
    std::optional<DbError> without;
};

enum class Checks { Schema, SchemaAndIntegrity };

Shared& shared() {
    static auto* const state = new Shared();
    return *state;
}

struct ThreadConnection {
    std::uint64_t generation = 0;
    std::unique_ptr<Connection> connection;
};

thread_local ThreadConnection current;

DbResult<std::int64_t> userVersion(Connection& connection) {
    auto statement = connection.prepare("PRAGMA user_version");
    if (!statement) return statement.error();
    auto row = statement.value().step();
    if (!row) return row.error();
    return row.value() ? statement.value().columnInt64(0) : 0;
}

DbResult<bool> hasTables(Connection& connection) {
    auto statement = connection.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' LIMIT 1");
    if (!statement) return statement.error();
    return statement.value().step();
}

// A newer program's file may hold what this one cannot read back, and
// lowering its version would hide that from the newer program: it is left
// as it is.
DbStatus prepareSchema(Connection& connection, const DatabaseConfiguration& configuration,
                       const std::vector<const char*>& tables) {
    auto transaction = WriteTransaction::begin(connection);
    if (!transaction) return transaction.error();
    auto stored = userVersion(connection);
    if (!stored) return stored.error();
    if (stored.value() > configuration.schemaVersion) {
        return DbError{kSchemaMismatch, "schema version " + std::to_string(stored.value()) +
                                            " is newer than this program's " +
                                            std::to_string(configuration.schemaVersion)};
    }
    auto existing = hasTables(connection);
    if (!existing) return existing.error();
    if (existing.value() && stored.value() < configuration.schemaVersion && configuration.migration) {
        configuration.migration(connection, stored.value());
    }
    // Checked before anything is made, so a file of another schema is left
    // exactly as it was.
    if (auto status = checkSchemaShape(connection, tables); !succeeded(status)) return status;
    for (const char* create : tables) {
        if (auto status = connection.exec(create); !succeeded(status)) return status;
    }
    if (stored.value() != configuration.schemaVersion) {
        // A pragma takes no bound values; the version is a number of the code.
        const std::string pragma = "PRAGMA user_version = " + std::to_string(configuration.schemaVersion);
        if (auto status = connection.exec(pragma.c_str()); !succeeded(status)) return status;
    }
    return transaction.value().commit();
}

// A damaged page may lie anywhere in the file, where opening does not look.
DbStatus checkIntegrity(Connection& connection) {
    auto statement = connection.prepare("PRAGMA quick_check");
    if (!statement) return statement.error();
    auto& check = statement.value();
    auto row = check.step();
    if (!row) return row.error();
    const std::string verdict = row.value() ? check.columnText(0) : std::string();
    if (verdict == "ok") return {};
    return DbError{SQLITE_CORRUPT, "quick_check: " + verdict};
}

// The database holds secrets (upload authorisations among them), so the file
// and its journals are for the user alone. SQLite gives the journals the
// mode of the database file when it creates them; ones left by an older run
// are set here too.
DbStatus restrictToOwner(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    constexpr auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path path = file.string() + suffix;
        std::error_code error;
        fs::permissions(path, ownerOnly, fs::perm_options::replace, error);
        // Only the database file itself must be there.
        if (error && (*suffix == '\0' || error != std::errc::no_such_file_or_directory)) {
            return DbError{SQLITE_CANTOPEN, "cannot restrict " + path.string() + ": " + error.message()};
        }
    }
    return {};
}

DbResult<std::unique_ptr<Connection>> openConnection(const DatabaseConfiguration& configuration,
                                                     const std::vector<const char*>& tables, Checks checks) {
    if (configuration.file.empty()) return DbError{21, "no default database configured"};
    // Two threads opening their first connections at once both switch a new
    // file to WAL and prepare its schema; the journal switch answers busy
    // at once instead of waiting, so the opening steps take turns.
    static std::mutex opening;
    std::lock_guard lock(opening);
    auto opened = Connection::open(configuration.file);
    if (!opened) return opened.error();
    auto connection = std::make_unique<Connection>(std::move(opened.value()));
    if (auto status = restrictToOwner(configuration.file); !succeeded(status)) return errorOf(status);
    if (auto status = connection->setBusyTimeout(configuration.busyTimeout); !succeeded(status)) return errorOf(status);
    if (checks == Checks::SchemaAndIntegrity) {
        if (auto status = checkIntegrity(*connection); !succeeded(status)) return errorOf(status);
    }
    if (auto status = prepareSchema(*connection, configuration, tables); !succeeded(status)) return errorOf(status);
    // After the schema, so a file that is not ours keeps its journal mode.
    if (auto status = connection->exec("PRAGMA journal_mode = WAL"); !succeeded(status)) return errorOf(status);
    // In WAL mode this keeps the file consistent through any crash and syncs
    // at checkpoints instead of at every commit; only a power loss can undo
    // the last commits. Each page write would otherwise wait for the disk.
    if (auto status = connection->exec("PRAGMA synchronous = NORMAL"); !succeeded(status)) return errorOf(status);
    if (auto status = boundWriteAheadLog(*connection); !succeeded(status)) return errorOf(status);
    return connection;
}

DbResult<Connection*> connectionOfThisThread(Checks checks) {
    auto& state = shared();
    DatabaseConfiguration configuration;
    std::vector<const char*> tables;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state.mutex);
        if (state.without) return *state.without;
        if (current.connection && current.generation == state.generation) {
            return current.connection.get();
        }
        configuration = state.configuration;
        tables = state.tables;
        generation = state.generation;
    }
    current.connection.reset();
    auto opened = openConnection(configuration, tables, checks);
    if (!opened) return opened.error();
    current.connection = std::move(opened.value());
    current.generation = generation;
    return current.connection.get();
}

}  // namespace

void DefaultDatabase::setDefaultConfiguration(DatabaseConfiguration configuration) {
    auto& state = shared();
    std::lock_guard lock(state.mutex);
    state.configuration = std::move(configuration);
    state.without.reset();
    ++state.generation;
}

DatabaseConfiguration DefaultDatabase::defaultConfiguration() {
    auto& state = shared();
    std::lock_guard lock(state.mutex);
    return state.configuration;
}

void DefaultDatabase::registerTable(const char* createStatement) {
    auto& state = shared();
    std::lock_guard lock(state.mutex);
    const bool known = std::any_of(state.tables.begin(), state.tables.end(),
                                   [createStatement](const char* t) { return std::strcmp(t, createStatement) == 0; });
    if (known) return;
    state.tables.push_back(createStatement);
    ++state.generation;
}

DbResult<Connection*> DefaultDatabase::connection() { return connectionOfThisThread(Checks::Schema); }

DbResult<Connection*> DefaultDatabase::reopenChecked() {
    {
        auto& state = shared();
        std::lock_guard lock(state.mutex);
        ++state.generation;
    }
    return connectionOfThisThread(Checks::SchemaAndIntegrity);
}

void DefaultDatabase::goWithout(DbError reason) {
    auto& state = shared();
    std::lock_guard lock(state.mutex);
    state.without = DbError{kWithoutDatabase, "no database in this run: " + reason.message};
    ++state.generation;
}

}  // namespace db
