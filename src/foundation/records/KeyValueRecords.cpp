/*
 * Runs the reads and writes of two key/value tables that differ only in their constant statements.
 * A lookup prepares the kind's select and returns at most one record, while storing, removing and
 * clearing share one write path with its own transaction. No failure reaches the caller: errors
 * are logged, a read gives nothing and a write simply returns.
 */
#include "foundation/records/KeyValueRecords.h"

#include "foundation/LogHelper.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/db/WriteTransaction.h"

namespace {

constexpr const char* kKeyValueRecordsLogModule = "KeyValueRecords";

// Table names are fixed here: one table per record kind.
const KeyValueRecords::Kind kWebModel{
    "WebModel",
    "CREATE TABLE IF NOT EXISTS WebModel (key TEXT PRIMARY KEY NOT NULL, value TEXT)",
    "SELECT key, value FROM WebModel WHERE key = ?1",
    "INSERT INTO WebModel (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    "DELETE FROM WebModel WHERE key = ?1",
    "DELETE FROM WebModel",
};

// The table keeps the spelling that users' databases already have.
const KeyValueRecords::Kind kUserDefaultModel{
    "UserDefalutModel",
    "CREATE TABLE IF NOT EXISTS UserDefalutModel (key TEXT PRIMARY KEY NOT NULL, value TEXT)",
    "SELECT key, value FROM UserDefalutModel WHERE key = ?1",
    "INSERT INTO UserDefalutModel (key, value) VALUES (?1, ?2) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    "DELETE FROM UserDefalutModel WHERE key = ?1",
    "DELETE FROM UserDefalutModel",
};

// Logs a failure with the table and the step. A run without a database stays quiet here, or every
// read and write would repeat the same error.
void logFailure(const char* kind, const char* what, const db::DbError& error) {
    // The opening said once why the run has no database.
    if (error.code == db::kWithoutDatabase) return;
    PLIMO_LOG_ERROR(kKeyValueRecordsLogModule, "%s %s failed: %d %s", kind, what, error.code, error.message.c_str());
}

}  // namespace

// Instances keep only a reference to their kind, so kinds must outlive them; these constants last
// for the whole run.
const KeyValueRecords::Kind& KeyValueRecords::webModel() { return kWebModel; }
const KeyValueRecords::Kind& KeyValueRecords::userDefaultModel() { return kUserDefaultModel; }

void KeyValueRecords::registerKinds() {
    // IF NOT EXISTS leaves a table that is already there, and its records, untouched.
    db::DefaultDatabase::registerTable(kWebModel.create);
    db::DefaultDatabase::registerTable(kUserDefaultModel.create);
}

std::optional<WebModel> KeyValueRecords::query(std::string_view key) const {
    if (key.empty()) return std::nullopt;
    auto connection = db::DefaultDatabase::connection();
    if (!connection) {
        logFailure(kind_.name, "open", connection.error());
        return std::nullopt;
    }
    auto statement = connection.value()->prepare(kind_.select);
    if (!statement) {
        logFailure(kind_.name, "query", statement.error());
        return std::nullopt;
    }
    auto& query = statement.value();
    if (auto status = query.bindText(1, key); !db::succeeded(status)) {
        logFailure(kind_.name, "query", db::errorOf(status));
        return std::nullopt;
    }
    auto row = query.step();
    // Two outcomes end without a record: a failed step, which is logged, and a step that finds no
    // row, which is normal for a missing key and stays silent.
    if (!row) logFailure(kind_.name, "query", row.error());
    if (!row || !row.value()) return std::nullopt;
    return WebModel{query.columnText(0), query.columnText(1)};
}

void KeyValueRecords::setString(std::string_view value, std::string_view key) const {
    if (key.empty()) {
        PLIMO_LOG_DEBUG(kKeyValueRecordsLogModule, "%s: a value for the empty key is not stored", kind_.name);
        return;
    }
    write(kind_.upsert, key, &value);
}

void KeyValueRecords::remove(std::string_view key) const {
    if (key.empty()) return;
    // The null value tells write that the statement has no ?2.
    write(kind_.remove, key, nullptr);
}

void KeyValueRecords::clear() const { write(kind_.clear, {}, nullptr); }

// Binds the key as ?1 when the statement has one, and the value as ?2.
void KeyValueRecords::write(const char* sql, std::string_view key, const std::string_view* value) const {
    auto connection = db::DefaultDatabase::connection();
    if (!connection) return logFailure(kind_.name, "open", connection.error());
    // Begun before the statement is prepared, so the change runs inside the transaction.
    auto transaction = db::WriteTransaction::begin(*connection.value());
    if (!transaction) return logFailure(kind_.name, "write", transaction.error());
    auto statement = connection.value()->prepare(sql);
    if (!statement) return logFailure(kind_.name, "write", statement.error());
    auto& change = statement.value();
    db::DbStatus status;
    // The upsert binds key and value, a removal only the key, and clear neither. For clear the
    // untouched initial status has to count as success, or the statement would not run.
    if (!key.empty()) status = change.bindText(1, key);
    // The pointer, not the text's length, decides: an empty value is still bound and stored as
    // empty text.
    if (db::succeeded(status) && value) status = change.bindText(2, *value);
    if (db::succeeded(status)) status = change.run();
    // Each step runs only if the one before it succeeded, so a failed bind or run is never
    // committed, and the final check logs the first error.
    if (db::succeeded(status)) status = transaction.value().commit();
    if (!db::succeeded(status)) logFailure(kind_.name, "write", db::errorOf(status));
}
