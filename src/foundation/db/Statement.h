#pragma once

#include "foundation/db/DbResult.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace db {

/// A prepared statement, finalised when the object goes. Parameters count
/// from 1, columns from 0. Texts and blobs are bound with their length and
/// copied, so embedded NUL bytes and any bytes survive.
///
/// Thread contract: the thread of its connection.
class Statement {
public:
    DbStatus bindInt64(int index, std::int64_t value);
    DbStatus bindDouble(int index, double value);
    DbStatus bindText(int index, std::string_view value);
    DbStatus bindBlob(int index, std::span<const std::uint8_t> value);
    DbStatus bindNull(int index);

    /// True when a row is ready to read, false when the statement is done.
    DbResult<bool> step();
    /// Steps to the end, for statements that return no rows.
    DbStatus run();
    /// Makes the statement ready to run again with new bindings.
    void reset();

    bool columnIsNull(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    std::vector<std::uint8_t> columnBlob(int column) const;

private:
    friend class Connection;
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    DbStatus bound(int code) const;

    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

}  // namespace db
