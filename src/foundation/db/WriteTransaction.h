#pragma once

#include "foundation/db/Connection.h"
#include "foundation/db/DbResult.h"

namespace db {

/// A write transaction: begun with BEGIN IMMEDIATE, so it holds the write
/// lock from the start and waits out other writers within the busy
/// time-out; rolled back when it goes without a commit.
///
/// Thread contract: the thread of its connection.
class WriteTransaction {
public:
    static DbResult<WriteTransaction> begin(Connection& connection);

    WriteTransaction(WriteTransaction&& other) noexcept;
    WriteTransaction& operator=(WriteTransaction&&) = delete;
    WriteTransaction(const WriteTransaction&) = delete;
    ~WriteTransaction();

    DbStatus commit();

private:
    explicit WriteTransaction(Connection& connection) : connection_(&connection) {}

    Connection* connection_;
};

}  // namespace db
