/*
 * Stores a song as one Song row with Singer rows under it and SongURL rows under those, and
 * rebuilds the nested lists from a single joined query. The public methods check the row id where
 * they need one, get the connection, call a local function for the SQL and log its failure. Each
 * local function that writes opens its own transaction and commits as its last step, except
 * `insertSong`, which relies on the transaction of `saveIfNew`. A row id of 0 marks a song that
 * was not read from the database.
 */
#include "library/db/SongDAL.h"

#include "foundation/db/DefaultDatabase.h"
#include "foundation/db/WriteTransaction.h"
#include "library/db/DbFailure.h"

#include <sqlite3.h>

#include <chrono>
#include <utility>

namespace {

constexpr const char* kSongDALLogModule = "SongDAL";

// One statement, so the record and its lists come from one snapshot.
constexpr const char* kSelectSong =
    "SELECT Song.id, Song.songhash, Song.date, Singer.id, Singer.singerID, SongURL.id, SongURL.url, SongURL.hidden "
    "FROM Song LEFT JOIN Singer ON Singer.song = Song.id LEFT JOIN SongURL ON SongURL.singer = Singer.id "
    "WHERE Song.id = (SELECT id FROM Song WHERE songhash = ?1 ORDER BY id LIMIT 1) "
    "ORDER BY Singer.position, SongURL.position";
constexpr const char* kSongExists = "SELECT 1 FROM Song WHERE songhash = ?1 LIMIT 1";
// RETURNING hands back the new id with the insert itself; the child rows need it as their parent.
constexpr const char* kInsertSong = "INSERT INTO Song (songhash, date) VALUES (?1, ?2) RETURNING id";
constexpr const char* kInsertSinger = "INSERT INTO Singer (song, position, singerID) VALUES (?1, ?2, ?3) RETURNING id";
constexpr const char* kInsertURL = "INSERT INTO SongURL (singer, position, url, hidden) VALUES (?1, ?2, ?3, ?4)";
// An address is matched within one singer of one song, so the same address under another singer
// keeps its flag. An entry that matches nothing changes no row and is not an error.
constexpr const char* kUpdateHidden =
    "UPDATE SongURL SET hidden = ?1 WHERE url = ?2 AND singer IN "
    "(SELECT id FROM Singer WHERE song = ?3 AND singerID = ?4)";
// Finds the addresses through the Singer rows, so it has to run while those still exist.
constexpr const char* kDeleteURLs = "DELETE FROM SongURL WHERE singer IN (SELECT id FROM Singer WHERE song = ?1)";
constexpr const char* kDeleteSingers = "DELETE FROM Singer WHERE song = ?1";
constexpr const char* kDeleteSong = "DELETE FROM Song WHERE id = ?1";

// Whole nanoseconds since 1970: a date 1.5 seconds after the epoch is stored as 1500000000. A
// signed 64-bit count reaches into the year 2262.
std::int64_t toStored(std::chrono::system_clock::time_point date) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
}

// The cast goes to the clock's own tick, which may be coarser than a nanosecond on some platforms;
// the constructor would not accept such a narrowing by itself.
std::chrono::system_clock::time_point fromStored(std::int64_t nanoseconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

db::DbError notStored() { return {SQLITE_MISUSE, "the song is not a stored record"}; }

// Steps a statement that may answer the new row's id.
db::DbResult<std::int64_t> insert(db::Statement& statement) {
    auto row = statement.step();
    if (!row) return row.error();
    // The id is copied before the statement moves on, because a column can only be read while the
    // statement stands on its row. Without a row the id is 0.
    const std::int64_t id = row.value() ? statement.columnInt64(0) : 0;
    if (auto status = statement.run(); !db::succeeded(status)) return db::errorOf(status);
    return id;
}

// Every bind answers a status; the first failure is kept.
struct Binder {
    db::Statement& statement;
    // Starts as success when initialised with {}.
    db::DbStatus status;

    Binder& text(int index, std::string_view value) {
        // After a failure the remaining binds are skipped, so a later success cannot hide the
        // first error and the chain needs only one check at its end.
        if (db::succeeded(status)) status = statement.bindText(index, value);
        return *this;
    }
    Binder& integer(int index, std::int64_t value) {
        if (db::succeeded(status)) status = statement.bindInt64(index, value);
        return *this;
    }
};

// Must run inside the caller's transaction: a failure halfway returns with some rows already
// inserted, and only the missing commit undoes them.
db::DbStatus insertSong(db::Connection& connection, const Song& song) {
    auto songInsert = connection.prepare(kInsertSong);
    // The singer and address statements are prepared once and reused for each row of the loops.
    auto singerInsert = connection.prepare(kInsertSinger);
    auto urlInsert = connection.prepare(kInsertURL);
    if (!songInsert) return songInsert.error();
    if (!singerInsert) return singerInsert.error();
    if (!urlInsert) return urlInsert.error();

    if (auto bound = Binder{songInsert.value(), {}}.text(1, song.songhash).integer(2, toStored(song.date)).status;
        !db::succeeded(bound)) {
        return bound;
    }
    auto songId = insert(songInsert.value());
    if (!songId) return songId.error();
    // The loop index becomes the stored position, which is how the list order survives. For
    // singers A and B, A gets 0 and B gets 1; the addresses of each singer count from 0 again.
    for (std::size_t s = 0; s < song.singers.size(); ++s) {
        const auto& singer = song.singers[s];
        auto& statement = singerInsert.value();
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this comes
        // before the binds of each round.
        statement.reset();
        auto bound = Binder{statement, {}}
                         .integer(1, songId.value())
                         .integer(2, static_cast<std::int64_t>(s))
                         .text(3, singer.singerID)
                         .status;
        if (!db::succeeded(bound)) return bound;
        auto singerId = insert(statement);
        if (!singerId) return singerId.error();
        for (std::size_t u = 0; u < singer.urls.size(); ++u) {
            auto& urlStatement = urlInsert.value();
            urlStatement.reset();
            auto urlBound = Binder{urlStatement, {}}
                                .integer(1, singerId.value())
                                .integer(2, static_cast<std::int64_t>(u))
                                .text(3, singer.urls[u].url)
                                .integer(4, singer.urls[u].hidden ? 1 : 0)
                                .status;
            if (!db::succeeded(urlBound)) return urlBound;
            if (auto status = urlStatement.run(); !db::succeeded(status)) return status;
        }
    }
    return {};
}

db::DbStatus saveIfNew(db::Connection& connection, const Song& song) {
    // The check and the insert share one transaction because the index on songhash is not unique
    // and would not stop a second record of the same hash.
    auto transaction = db::WriteTransaction::begin(connection);
    if (!transaction) return transaction.error();
    auto exists = connection.prepare(kSongExists);
    if (!exists) return exists.error();
    if (auto bound = exists.value().bindText(1, song.songhash); !db::succeeded(bound)) return bound;
    auto found = exists.value().step();
    if (!found) return found.error();
    // This counts as success, so the caller cannot tell a skipped save from a new one.
    if (found.value()) return {};  // the first record of the hash stays; the transaction rolls back
    if (auto status = insertSong(connection, song); !db::succeeded(status)) return status;
    return transaction.value().commit();
}

// The entries are applied all or none: an error at the third of five returns before the commit,
// and the first two changes are dropped as well.
db::DbStatus updateHidden(db::Connection& connection, std::int64_t songId,
                          const std::vector<PortraitURLEntry>& entries) {
    auto transaction = db::WriteTransaction::begin(connection);
    if (!transaction) return transaction.error();
    auto update = connection.prepare(kUpdateHidden);
    if (!update) return update.error();
    for (const auto& entry : entries) {
        auto& statement = update.value();
        statement.reset();
        auto bound = Binder{statement, {}}
                         .integer(1, entry.hidden ? 1 : 0)
                         .text(2, entry.url)
                         .integer(3, songId)
                         .text(4, entry.singerID)
                         .status;
        if (!db::succeeded(bound)) return bound;
        if (auto status = statement.run(); !db::succeeded(status)) return status;
    }
    return transaction.value().commit();
}

db::DbStatus deleteRecord(db::Connection& connection, std::int64_t songId) {
    auto transaction = db::WriteTransaction::begin(connection);
    if (!transaction) return transaction.error();
    // Children go before their parents, since the first statement looks up the singers that the
    // second one removes. An id without rows deletes nothing and still succeeds.
    for (const char* sql : {kDeleteURLs, kDeleteSingers, kDeleteSong}) {
        auto statement = connection.prepare(sql);
        if (!statement) return statement.error();
        if (auto bound = statement.value().bindInt64(1, songId); !db::succeeded(bound)) return bound;
        if (auto status = statement.value().run(); !db::succeeded(status)) return status;
    }
    return transaction.value().commit();
}

// Folds the joined rows back into nested lists. If singer A has addresses u1 and u2 and singer B
// has none, the rows are A-u1, A-u2 and B-NULL, which become two singers with two and zero
// addresses. A hash without a record yields no row and so a success holding none.
db::DbResult<std::optional<Song>> readSong(db::Connection& connection, std::string_view songhash) {
    auto prepared = connection.prepare(kSelectSong);
    if (!prepared) return prepared.error();
    auto& statement = prepared.value();
    if (auto bound = statement.bindText(1, songhash); !db::succeeded(bound)) return db::errorOf(bound);
    std::optional<Song> song;
    for (;;) {
        auto row = statement.step();
        if (!row) return row.error();
        if (!row.value()) break;
        // The song's own columns repeat in each row, so they are read from the first one only.
        if (!song)
            song = Song{statement.columnInt64(0), statement.columnText(1), fromStored(statement.columnInt64(2)), {}};
        if (statement.columnIsNull(3)) continue;  // a song without singers
        const std::int64_t singerId = statement.columnInt64(3);
        // Comparing with the last singer is enough because the rows are sorted by the singer's
        // position, which keeps the rows of one singer together. Changing the ORDER BY could split
        // a singer into several entries.
        if (song->singers.empty() || song->singers.back().rowId != singerId) {
            song->singers.push_back({singerId, statement.columnText(4), {}});
        }
        // The singer has been added by now, so it is kept with an empty list.
        if (statement.columnIsNull(5)) continue;  // a singer without addresses
        song->singers.back().urls.push_back(
            {statement.columnInt64(5), statement.columnText(6), statement.columnInt64(7) != 0});
    }
    return song;
}

}  // namespace

db::DbResult<std::optional<Song>> SongDAL::query(std::string_view songhash) const {
    auto connection = db::DefaultDatabase::connection();
    if (!connection) return logDbFailure(kSongDALLogModule, "open", connection.error());
    auto song = readSong(*connection.value(), songhash);
    if (!song) return logDbFailure(kSongDALLogModule, "query", song.error());
    return song;
}

db::DbStatus SongDAL::saveWithSong(const Song& song) const {
    auto connection = db::DefaultDatabase::connection();
    if (!connection) return logDbFailure(kSongDALLogModule, "open", connection.error());
    auto status = saveIfNew(*connection.value(), song);
    if (!db::succeeded(status)) return logDbFailure(kSongDALLogModule, "save", db::errorOf(status));
    return status;
}

// Writes only the hidden flags named in `entries`. From `song` just the row id is used, so other
// changes made to it in memory are not saved.
db::DbStatus SongDAL::updateWithSong(const Song& song, const std::vector<PortraitURLEntry>& entries) const {
    // Refused before a connection is fetched; with id 0 the update would match no singer and look
    // like a success.
    if (song.rowId == 0) return logDbFailure(kSongDALLogModule, "update", notStored());
    auto connection = db::DefaultDatabase::connection();
    if (!connection) return logDbFailure(kSongDALLogModule, "open", connection.error());
    auto status = updateHidden(*connection.value(), song.rowId, entries);
    if (!db::succeeded(status)) return logDbFailure(kSongDALLogModule, "update", db::errorOf(status));
    return status;
}

void SongDAL::querySongWithHash(std::string_view songhash,
                                const std::function<void(std::optional<Song>)>& completeHandler) const {
    auto song = query(songhash);
    // An error, already logged by `query`, reaches the handler as none, just like a missing
    // record. The handler runs before this method returns, so callers may capture locals by
    // reference.
    completeHandler(song ? std::move(song.value()) : std::nullopt);
}

db::DbStatus SongDAL::deleteSong(const Song& song) const {
    // A song that was never saved has no rows to remove, and answering an error makes that visible
    // to the caller.
    if (song.rowId == 0) return logDbFailure(kSongDALLogModule, "delete", notStored());
    auto connection = db::DefaultDatabase::connection();
    if (!connection) return logDbFailure(kSongDALLogModule, "open", connection.error());
    auto status = deleteRecord(*connection.value(), song.rowId);
    if (!db::succeeded(status)) return logDbFailure(kSongDALLogModule, "delete", db::errorOf(status));
    return status;
}
