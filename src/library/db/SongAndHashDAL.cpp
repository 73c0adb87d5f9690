/*
 * Reads and writes the hash recorded for a path. The public methods reject or short-cut an empty
 * path, get the connection and leave the SQL to the local functions, which return errors without
 * logging them. Logging happens once, in `query` and `setHash`; `hashWithPath` builds on `query`
 * and adds none.
 */
#include "library/db/SongAndHashDAL.h"

#include "foundation/db/DefaultDatabase.h"
#include "foundation/db/WriteTransaction.h"
#include "library/db/DbFailure.h"

#include <sqlite3.h>

namespace {

constexpr const char* kSongAndHashDALLogModule = "SongAndHashDAL";

constexpr const char* kSelectSongAndHash = "SELECT id, path, hashString FROM SongAndHash WHERE path = ?1";
// The unique index on the path turns "find or create" into one statement.
constexpr const char* kUpsertSongAndHash =
    "INSERT INTO SongAndHash (path, hashString) VALUES (?1, ?2) "
    "ON CONFLICT (path) DO UPDATE SET hashString = excluded.hashString";

// There are three outcomes: an error, a success holding none when the path has no row, and a
// success holding the record.
db::DbResult<std::optional<SongAndHash>> readSongAndHash(db::Connection& connection, std::string_view path) {
    auto prepared = connection.prepare(kSelectSongAndHash);
    if (!prepared) return prepared.error();
    auto& statement = prepared.value();
    if (auto bound = statement.bindText(1, path); !db::succeeded(bound)) return db::errorOf(bound);
    auto row = statement.step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<SongAndHash>();
    // Column numbers follow the SELECT list, so the two must change together.
    SongAndHash record{statement.columnInt64(0), statement.columnText(1), std::nullopt};
    // NULL is tested first so that a missing hash stays none and is not confused with an empty
    // text.
    if (!statement.columnIsNull(2)) record.hashString = statement.columnText(2);
    return std::optional<SongAndHash>(std::move(record));
}

db::DbStatus writeHash(db::Connection& connection, const std::optional<std::string>& hash, std::string_view path) {
    // Each early return below leaves before the commit, so the write is not kept.
    auto transaction = db::WriteTransaction::begin(connection);
    if (!transaction) return transaction.error();
    auto prepared = connection.prepare(kUpsertSongAndHash);
    if (!prepared) return prepared.error();
    auto& statement = prepared.value();
    db::DbStatus status = statement.bindText(1, path);
    // Without a hash, NULL is bound, and the upsert then overwrites a hash stored earlier.
    if (db::succeeded(status)) status = hash ? statement.bindText(2, *hash) : statement.bindNull(2);
    if (db::succeeded(status)) status = statement.run();
    // Each step runs only if the one before succeeded, so a failed write is never committed and
    // its status is the one returned.
    if (db::succeeded(status)) status = transaction.value().commit();
    return status;
}

}  // namespace

db::DbResult<std::optional<SongAndHash>> SongAndHashDAL::query(std::string_view path) const {
    if (path.empty()) return std::optional<SongAndHash>();
    auto connection = db::DefaultDatabase::connection();
    if (!connection) return logDbFailure(kSongAndHashDALLogModule, "open", connection.error());
    auto record = readSongAndHash(*connection.value(), path);
    if (!record) return logDbFailure(kSongAndHashDALLogModule, "query", record.error());
    return record;
}

std::optional<std::string> SongAndHashDAL::hashWithPath(std::string_view path) const {
    auto record = query(path);
    // A failed query and an absent record look the same to the caller; `query` has already logged
    // the failure.
    if (!record || !record.value()) return std::nullopt;
    return record.value()->hashString;
}

db::DbStatus SongAndHashDAL::setHash(const std::optional<std::string>& hash, std::string_view path) const {
    // No SQLite call is made here; its misuse code is borrowed to report the bad argument.
    if (path.empty()) return logDbFailure(kSongAndHashDALLogModule, "set hash", {SQLITE_MISUSE, "no path"});
    auto connection = db::DefaultDatabase::connection();
    if (!connection) return logDbFailure(kSongAndHashDALLogModule, "open", connection.error());
    auto status = writeHash(*connection.value(), hash, path);
    if (!db::succeeded(status)) return logDbFailure(kSongAndHashDALLogModule, "set hash", db::errorOf(status));
    return status;
}
