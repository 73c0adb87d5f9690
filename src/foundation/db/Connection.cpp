/*
 * Wraps SQLite's C calls so that a handle or statement has one owner and a failing result code
 * comes back as a DbError. The failures here go through lastError, which reads the message the
 * handle keeps for its latest call, so it has to run before anything else uses that handle.
 */
#include "foundation/db/Connection.h"

#include <sqlite3.h>

namespace db {

DbError lastError(sqlite3* handle, int code) { return {code, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code)}; }

// With the v2 close, a connection that goes before its statements stays alive inside SQLite until
// the last of them is finalised.
void Connection::Close::operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }

DbResult<Connection> Connection::open(const std::filesystem::path& file) {
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(file.c_str(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before the code is checked, because SQLite usually hands back a handle even when
    // opening fails, and that one must be closed too.
    Connection connection(handle);
    if (code != SQLITE_OK) return lastError(handle, code);
    sqlite3_extended_result_codes(handle, 1);
    return connection;
}

DbStatus Connection::exec(const char* sql) {
    const int code = sqlite3_exec(handle_.get(), sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return lastError(handle_.get(), code);
    return {};
}

DbResult<Statement> Connection::prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(handle_.get(), sql, -1, &statement, nullptr);
    Statement prepared(statement);
    if (code != SQLITE_OK) return lastError(handle_.get(), code);
    return prepared;
}

DbStatus Connection::setBusyTimeout(std::chrono::milliseconds timeout) {
    const int code = sqlite3_busy_timeout(handle_.get(), static_cast<int>(timeout.count()));
    if (code != SQLITE_OK) return lastError(handle_.get(), code);
    return {};
}

}  // namespace db
