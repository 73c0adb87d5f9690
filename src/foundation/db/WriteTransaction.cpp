/*
 * Ties one SQLite transaction to an object's lifetime: connection_ is non-null just while a
 * rollback is still owed, so a move or a successful commit clears it and the destructor then does
 * nothing.
 */
#include "foundation/db/WriteTransaction.h"

#include <utility>

namespace db {

DbResult<WriteTransaction> WriteTransaction::begin(Connection& connection) {
    if (auto status = connection.exec("BEGIN IMMEDIATE"); !succeeded(status)) return errorOf(status);
    return WriteTransaction(connection);
}

// Emptying the source keeps its destructor from rolling back the transaction that moved on.
WriteTransaction::WriteTransaction(WriteTransaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

WriteTransaction::~WriteTransaction() {
    if (connection_) connection_->exec("ROLLBACK");
}

DbStatus WriteTransaction::commit() {
    if (!connection_) return DbError{1, "no transaction"};
    auto status = connection_->exec("COMMIT");
    // A failed commit leaves the transaction open; the destructor rolls it back.
    if (succeeded(status)) connection_ = nullptr;
    return status;
}

}  // namespace db
