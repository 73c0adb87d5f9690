/*
 * Holds the SQL for the library's tables and hands it to the default database. Lists are child
 * rows with the parent's id and a position. No foreign key is declared, so whoever deletes a
 * parent must delete its children too. IF NOT EXISTS leaves an existing table untouched, so
 * editing a column here does not change a database that already has the table.
 */
#include "library/db/LibraryRecordKinds.h"

#include "foundation/db/DefaultDatabase.h"

namespace {

// In order: a table before its indexes and before the tables under it.
constexpr const char* kStatements[] = {
    // `date` is nanoseconds since 1970, so a record's age comes back exactly.
    "CREATE TABLE IF NOT EXISTS Song (id INTEGER PRIMARY KEY, songhash TEXT NOT NULL, date INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS Song_songhash ON Song (songhash)",
    "CREATE TABLE IF NOT EXISTS Singer (id INTEGER PRIMARY KEY, song INTEGER NOT NULL, position INTEGER NOT NULL, "
    "singerID TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS Singer_song ON Singer (song, position)",
    "CREATE TABLE IF NOT EXISTS SongURL (id INTEGER PRIMARY KEY, singer INTEGER NOT NULL, position INTEGER NOT NULL, "
    "url TEXT NOT NULL, hidden INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS SongURL_singer ON SongURL (singer, position)",
    "CREATE TABLE IF NOT EXISTS SongAndHash (id INTEGER PRIMARY KEY, path TEXT NOT NULL, hashString TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS SongAndHash_path ON SongAndHash (path)",
    "CREATE TABLE IF NOT EXISTS UploadModel (fileHash TEXT PRIMARY KEY NOT NULL, uploadID TEXT, uploadURL TEXT, "
    "authorization TEXT)",
};

}  // namespace

void registerLibraryRecordKinds() {
    // Keeps the array's order, on which the indexes depend.
    for (const char* statement : kStatements) db::DefaultDatabase::registerTable(statement);
}
