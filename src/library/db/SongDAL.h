#pragma once

#include "foundation/db/DbResult.h"
#include "library/db/Song.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the portrait view model hands in for one photo: the user's choice to
/// hide the address `url` of the singer `singerID`.
struct PortraitURLEntry {
    std::string singerID;
    std::string url;
    bool hidden = false;
};

/// The `Song` records in the default database. Every operation runs on the
/// calling thread's connection and finishes before it returns; a failure is
/// logged at error level, answered as an error and leaves the database as it
/// was. Stateless: make one per call. Threads: any.
class SongDAL {
public:
    /// The first record of the hash (an empty hash is searched as such), or
    /// none, with its singers and their addresses in their saved order.
    db::DbResult<std::optional<Song>> query(std::string_view songhash) const;

    /// Adds the record, with its singers and addresses, in one write
    /// transaction, unless a record of its hash is there already: the first
    /// one saved is kept. The song's own row ids are not used.
    db::DbStatus saveWithSong(const Song& song) const;

    /// Sets `hidden` of each address of the stored song whose singer id and
    /// address both match an entry, in one write transaction. The song must
    /// be a stored record.
    db::DbStatus updateWithSong(const Song& song, const std::vector<PortraitURLEntry>& entries) const;

    /// Calls the handler at once, on the calling thread, with `query`'s
    /// record; with none when there is none or the query failed.
    void querySongWithHash(std::string_view songhash,
                           const std::function<void(std::optional<Song>)>& completeHandler) const;

    /// Deletes the stored record with its singers and addresses.
    db::DbStatus deleteSong(const Song& song) const;
};
