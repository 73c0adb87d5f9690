#pragma once

#include "foundation/db/DbResult.h"
#include "library/db/SongAndHash.h"

#include <optional>
#include <string>
#include <string_view>

/// The `SongAndHash` records in the default database, one per path. Every
/// operation runs on the calling thread's connection; a failure is logged at
/// error level, answered as an error and leaves the database as it was.
/// Stateless: make one per call. Threads: any.
class SongAndHashDAL {
public:
    /// The record of the path; none for an empty path, without a query.
    db::DbResult<std::optional<SongAndHash>> query(std::string_view path) const;

    /// The path's hash; none when there is no record, its hash is none, the
    /// path is empty or the query failed.
    std::optional<std::string> hashWithPath(std::string_view path) const;

    /// Finds or creates the path's record and sets its hash (none is stored
    /// as NULL), in one write transaction. An empty path is refused.
    db::DbStatus setHash(const std::optional<std::string>& hash, std::string_view path) const;
};
