/*
 * Runs one prepared statement: values are bound, step moves from row to row, and the column
 * readers take values from the row that step last reported. Errors are read from the connection
 * the statement belongs to, so that connection must not have been used for another call in
 * between. To run again with fresh values, reset comes before the next bind.
 */
#include "foundation/db/Statement.h"

#include "foundation/db/Connection.h"

#include <sqlite3.h>

namespace db {

void Statement::Finalize::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

// Shared end of the bind methods, turning SQLite's code into a status; an index outside the
// statement's parameters arrives here as an error.
DbStatus Statement::bound(int code) const {
    if (code != SQLITE_OK) return lastError(sqlite3_db_handle(statement_.get()), code);
    return {};
}

DbStatus Statement::bindInt64(int index, std::int64_t value) {
    return bound(sqlite3_bind_int64(statement_.get(), index, value));
}

DbStatus Statement::bindDouble(int index, double value) {
    return bound(sqlite3_bind_double(statement_.get(), index, value));
}

DbStatus Statement::bindText(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the caller's buffer may
    // go before the statement is stepped.
    return bound(
        sqlite3_bind_text64(statement_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

DbStatus Statement::bindBlob(int index, std::span<const std::uint8_t> value) {
    return bound(sqlite3_bind_blob64(statement_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT));
}

DbStatus Statement::bindNull(int index) { return bound(sqlite3_bind_null(statement_.get(), index)); }

DbResult<bool> Statement::step() {
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return lastError(sqlite3_db_handle(statement_.get()), code);
}

// Rows that do turn up are stepped over and dropped; the first error ends the loop.
DbStatus Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return row.error();
        if (!row.value()) return {};
    }
}

void Statement::reset() {
    sqlite3_reset(statement_.get());
    // sqlite3_reset keeps the bound values, so without this a parameter left unbound in the next
    // run would reuse the old one.
    sqlite3_clear_bindings(statement_.get());
}

// Ask this before reading the column as another type, since SQLite leaves the reported type
// undefined after a conversion.
bool Statement::columnIsNull(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

// SQLite converts where the stored type differs: NULL reads as 0, so only columnIsNull tells it
// from a stored 0.
std::int64_t Statement::columnInt64(int column) const { return sqlite3_column_int64(statement_.get(), column); }

double Statement::columnDouble(int column) const { return sqlite3_column_double(statement_.get(), column); }

std::string Statement::columnText(int column) const {
    // The pointer first, then the length: the order SQLite asks for.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column));
    // The explicit length keeps embedded NUL bytes: "a", NUL, "b" comes back as 3 bytes. A NULL
    // column gives an empty text.
    return text ? std::string(text, length) : std::string();
}

std::vector<std::uint8_t> Statement::columnBlob(int column) const {
    const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_.get(), column));
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column));
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, and both become an
    // empty vector.
    return blob ? std::vector<std::uint8_t>(blob, blob + length) : std::vector<std::uint8_t>();
}

}  // namespace db
