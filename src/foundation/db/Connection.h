#pragma once

#include "foundation/db/DbResult.h"
#include "foundation/db/Statement.h"

#include <chrono>
#include <filesystem>
#include <memory>

struct sqlite3;

namespace db {

/// One open SQLite connection, closed when the object goes. Statements are
/// constant texts of the code; values always go in through binding.
///
/// Thread contract: one thread at a time, with the statements made from it.
class Connection {
public:
    /// Opens the file for reading and writing, creating it when missing.
    static DbResult<Connection> open(const std::filesystem::path& file);

    /// Runs statements that take no values and return no rows.
    DbStatus exec(const char* sql);
    DbResult<Statement> prepare(const char* sql);
    /// How long a statement waits for another connection's lock before it
    /// fails as busy.
    DbStatus setBusyTimeout(std::chrono::milliseconds timeout);

    sqlite3* handle() const { return handle_.get(); }

private:
    struct Close {
        void operator()(sqlite3* handle) const;
    };
    explicit Connection(sqlite3* handle) : handle_(handle) {}

    std::unique_ptr<sqlite3, Close> handle_;
};

/// The connection's last error with the given result code.
DbError lastError(sqlite3* handle, int code);

}  // namespace db
