/*
 * Reads and writes upload session rows in SQLite through the calling thread's connection. Reads go
 * through `query`, which `dicWithKey` narrows to complete records. `setDic` and `remove` both pass
 * a statement and a function that binds its values to `writeLogged`, which opens the connection
 * and runs them in one transaction. The helpers below that level only return errors; logging is
 * done by the callers that know the operation's name.
 */
#include "library/cloud/UploadModelDAL.h"

#include "foundation/ChangeObject.h"
#include "foundation/LogHelper.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/db/WriteTransaction.h"
#include "library/db/DbFailure.h"

#include <sqlite3.h>

#include <functional>

namespace {

constexpr const char* kUploadModelDALLogModule = "UploadModelDAL";

// The column order is a contract with `readUploadModel`, which picks the values by position 0 to
// 3.
constexpr const char* kSelectUploadModel =
    "SELECT fileHash, uploadID, uploadURL, authorization FROM UploadModel WHERE fileHash = ?1";
// The primary key turns "create when missing, then set" into one statement.
constexpr const char* kUpsertUploadModel =
    "INSERT INTO UploadModel (fileHash, uploadID, uploadURL, authorization) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (fileHash) DO UPDATE SET uploadID = excluded.uploadID, uploadURL = excluded.uploadURL, "
    "authorization = excluded.authorization";
constexpr const char* kDelete = "DELETE FROM UploadModel WHERE fileHash = ?1";

// Keeps NULL and empty text apart: NULL becomes none, while an empty text stays a present value
// and so passes the completeness check in `dicWithKey`.
std::optional<std::string> optionalText(const db::Statement& statement, int column) {
    if (statement.columnIsNull(column)) return std::nullopt;
    return statement.columnText(column);
}

// Has three outcomes: an error, a success holding none when no row matches, and a success holding
// the record. Callers must check the result before looking at the optional inside it.
db::DbResult<std::optional<UploadModel>> readUploadModel(db::Connection& connection, std::string_view hash) {
    auto prepared = connection.prepare(kSelectUploadModel);
    if (!prepared) return prepared.error();
    auto& statement = prepared.value();
    if (auto bound = statement.bindText(1, hash); !db::succeeded(bound)) return db::errorOf(bound);
    // One step is enough: the upsert's conflict clause relies on `fileHash` being unique, so at
    // most one row matches.
    auto row = statement.step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<UploadModel>();
    return std::optional<UploadModel>(UploadModel{statement.columnText(0), optionalText(statement, 1),
                                                  optionalText(statement, 2), optionalText(statement, 3)});
}

// None is bound as an explicit NULL, so an update clears the column's old value instead of keeping
// it.
db::DbStatus bindOptional(db::Statement& statement, int index, const std::optional<std::string>& value) {
    return value ? statement.bindText(index, *value) : statement.bindNull(index);
}

std::optional<std::string> textWithKey(const plat::Value& dictionary, std::string_view key) {
    std::optional<std::string> value;
    stringWithKey(dictionary, key, &value);
    return value;
}

using Bind = std::function<db::DbStatus(db::Statement&)>;

// Runs one statement, its values bound by `bind`, in a write transaction.
db::DbStatus write(db::Connection& connection, const char* sql, const Bind& bind) {
    // The transaction is opened before the statement is prepared, and the commit is reached only
    // after both binding and running succeeded. Every other path leaves the function with the
    // transaction uncommitted.
    auto transaction = db::WriteTransaction::begin(connection);
    if (!transaction) return transaction.error();
    auto prepared = connection.prepare(sql);
    if (!prepared) return prepared.error();
    db::DbStatus status = bind(prepared.value());
    // Each step runs only if the one before it succeeded, so the status returned is that of the
    // first failure.
    if (db::succeeded(status)) status = prepared.value().run();
    if (db::succeeded(status)) status = transaction.value().commit();
    return status;
}

db::DbStatus writeLogged(const char* operation, const char* sql, const Bind& bind) {
    auto connection = db::DefaultDatabase::connection();
    // A connection that cannot be had is logged as "open", whatever the operation was, which
    // separates it in the log from a statement that failed.
    if (!connection) return logDbFailure(kUploadModelDALLogModule, "open", connection.error());
    auto status = write(*connection.value(), sql, bind);
    if (!db::succeeded(status)) return logDbFailure(kUploadModelDALLogModule, operation, db::errorOf(status));
    return status;
}

}  // namespace

db::DbResult<std::optional<UploadModel>> UploadModelDAL::query(std::string_view hash) const {
    if (hash.empty()) return std::optional<UploadModel>();
    auto connection = db::DefaultDatabase::connection();
    if (!connection) return logDbFailure(kUploadModelDALLogModule, "open", connection.error());
    auto record = readUploadModel(*connection.value(), hash);
    if (!record) return logDbFailure(kUploadModelDALLogModule, "query", record.error());
    return record;
}

std::optional<plat::Dictionary> UploadModelDAL::dicWithKey(std::string_view hash) const {
    const auto record = query(hash);
    // A failed query and a missing row look the same to the caller here; the failure has already
    // been logged by `query`.
    if (!record || !record.value()) return std::nullopt;
    const UploadModel& model = *record.value();
    // A session is resumed with all three values or not at all. A row with an ID and a URL but a
    // NULL authorisation gives none here, though `query` still returns it.
    if (!model.uploadID || !model.uploadURL || !model.authorization) return std::nullopt;
    // The other two values locate and authorise the session: not for logs.
    PLIMO_LOG_DEBUG(kUploadModelDALLogModule, "model.uploadID:%s", model.uploadID->c_str());
    return plat::Dictionary{
        {"uploadID", *model.uploadID}, {"uploadURL", *model.uploadURL}, {"authorization", *model.authorization}};
}

db::DbStatus UploadModelDAL::setDic(const plat::Value& dictionary, std::string_view hash) const {
    // An empty hash is an error here, because nothing could be stored under it, whereas `query`
    // and `remove` treat it as nothing to do. The check comes before any connection is asked for.
    if (hash.empty()) return logDbFailure(kUploadModelDALLogModule, "set", {SQLITE_MISUSE, "no hash"});
    const UploadModel record{std::string(hash), textWithKey(dictionary, "uploadID"),
                             textWithKey(dictionary, "uploadURL"), textWithKey(dictionary, "authorization")};
    // Capturing the record by reference holds because `writeLogged` calls the binder before it
    // returns.
    return writeLogged("set", kUpsertUploadModel, [&record](db::Statement& statement) {
        // Parameters count from 1, as in ?1 to ?4, while the columns read back in
        // `readUploadModel` count from 0.
        db::DbStatus status = statement.bindText(1, record.fileHash);
        if (db::succeeded(status)) status = bindOptional(statement, 2, record.uploadID);
        if (db::succeeded(status)) status = bindOptional(statement, 3, record.uploadURL);
        if (db::succeeded(status)) status = bindOptional(statement, 4, record.authorization);
        return status;
    });
}

db::DbStatus UploadModelDAL::remove(std::string_view hash) const {
    if (hash.empty()) return {};
    // The hash is captured as a view, not a copy; its text must stay alive until the call returns,
    // which is also when the binder is done with it.
    return writeLogged("remove", kDelete, [hash](db::Statement& statement) { return statement.bindText(1, hash); });
}
