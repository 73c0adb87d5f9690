/*
 * Compares the tables and indexes a file holds with those the program's own CREATE statements
 * produce. The statements are run on an in-memory reference database, whose schema entries are
 * then looked up one by one in the file; both sides are read through the same queries, so the
 * texts are comparable. It only reads the file, and stops at the first difference or error.
 */
#include "foundation/db/SchemaShape.h"

#include <optional>
#include <string>

namespace db {

namespace {

struct SchemaEntry {
    std::string type;
    std::string sql;
};

// Has three outcomes: an error, an empty optional when the name is not there, or the entry. The
// match ignores ASCII case because SQLite's own names do: a file's "Items" would stand in the way
// of creating "items".
DbResult<std::optional<SchemaEntry>> findEntry(Connection& connection, const std::string& name) {
    auto statement = connection.prepare("SELECT type, sql FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE");
    if (!statement) return statement.error();
    auto& query = statement.value();
    if (auto status = query.bindText(1, name); !succeeded(status)) return errorOf(status);
    auto row = query.step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<SchemaEntry>();
    return std::optional<SchemaEntry>(SchemaEntry{query.columnText(0), query.columnText(1)});
}

// One line per column, so two tables compare as two texts and a mismatch
// reads plainly in the log.
DbResult<std::string> columnsOf(Connection& connection, const std::string& table) {
    auto statement =
        connection.prepare("SELECT name, type, \"notnull\", ifnull(dflt_value, ''), pk FROM pragma_table_info(?1)");
    if (!statement) return statement.error();
    auto& query = statement.value();
    if (auto status = query.bindText(1, table); !succeeded(status)) return errorOf(status);
    std::string columns;
    for (;;) {
        auto row = query.step();
        if (!row) return row.error();
        if (!row.value()) return columns;
        if (!columns.empty()) columns += ", ";
        // A column n of type TEXT, not null, with default 0 and outside the key, adds "n TEXT NOT
        // NULL DEFAULT 0".
        columns += query.columnText(0);
        if (const auto type = query.columnText(1); !type.empty()) columns += " " + type;
        if (query.columnInt64(2) != 0) columns += " NOT NULL";
        if (const auto fallback = query.columnText(3); !fallback.empty()) columns += " DEFAULT " + fallback;
        // pk is the column's place in the primary key counted from 1, and 0 for a column outside
        // it.
        if (query.columnInt64(4) != 0) columns += " PRIMARY KEY";
    }
}

DbError mismatch(const std::string& what) { return {kSchemaMismatch, what}; }

DbStatus compareEntry(Connection& file, Connection& reference, const std::string& name, const SchemaEntry& wanted) {
    auto found = findEntry(file, name);
    if (!found) return found.error();
    // Not a mismatch: the caller's CREATE statement will make the missing entry.
    if (!found.value()) return {};
    const SchemaEntry& present = *found.value();
    if (present.type != wanted.type) {
        return mismatch(name + " is a " + present.type + " where this program keeps a " + wanted.type);
    }
    if (wanted.type != "table") {
        // Definitions are compared as exact text, so even different spacing inside an index's
        // column list counts as a mismatch. Tables go by their columns instead, which lets their
        // statements differ in layout.
        if (present.sql == wanted.sql) return {};
        return mismatch(wanted.type + " " + name + " is \"" + present.sql + "\" where this program keeps \"" +
                        wanted.sql + "\"");
    }
    auto presentColumns = columnsOf(file, name);
    if (!presentColumns) return presentColumns.error();
    auto wantedColumns = columnsOf(reference, name);
    if (!wantedColumns) return wantedColumns.error();
    if (presentColumns.value() == wantedColumns.value()) return {};
    return mismatch("table " + name + " has (" + presentColumns.value() + ") where this program keeps (" +
                    wantedColumns.value() + ")");
}

}  // namespace

DbStatus checkSchemaShape(Connection& file, const std::vector<const char*>& createStatements) {
    // The statements themselves say what they make: run them on an empty
    // database in memory and compare with what the file holds.
    auto reference = Connection::open(":memory:");
    if (!reference) return reference.error();
    for (const char* create : createStatements) {
        // Runs in the given order, so a statement for an index has to follow the one for its
        // table.
        if (auto status = reference.value().exec(create); !succeeded(status)) return status;
    }
    // Indexes SQLite makes for itself have no statement and follow their
    // table.
    auto statement = reference.value().prepare("SELECT name, type, sql FROM sqlite_schema WHERE sql IS NOT NULL");
    if (!statement) return statement.error();
    auto& entries = statement.value();
    for (;;) {
        auto row = entries.step();
        if (!row) return row.error();
        // Every reference entry has been compared without a difference; entries that only the file
        // has are never looked at.
        if (!row.value()) return {};
        const SchemaEntry wanted{entries.columnText(1), entries.columnText(2)};
        if (auto status = compareEntry(file, reference.value(), entries.columnText(0), wanted); !succeeded(status)) {
            return status;
        }
    }
}

}  // namespace db
