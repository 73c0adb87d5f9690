#pragma once

#include "foundation/db/DbResult.h"
#include "library/cloud/UploadModel.h"
#include "platform/value/Value.h"

#include <optional>
#include <string_view>

/// The `UploadModel` records in the default database. The dictionary form
/// of a record has exactly the keys "uploadID", "uploadURL" and
/// "authorization". Every operation runs on the calling thread's connection;
/// a failure is logged at error level, answered as an error and leaves the
/// database as it was.
/// Stateless: make one per call. Threads: any.
class UploadModelDAL {
public:
    /// The record of the hash; none for an empty hash, without a query.
    db::DbResult<std::optional<UploadModel>> query(std::string_view hash) const;

    /// The record as a dictionary when its three values are all present;
    /// none otherwise and when the query failed.
    std::optional<plat::Dictionary> dicWithKey(std::string_view hash) const;

    /// Creates the hash's record when missing and sets its three values from
    /// the dictionary (texts as they are, numbers as their text, anything
    /// else as none), in one write transaction. An empty hash is refused.
    db::DbStatus setDic(const plat::Value& dictionary, std::string_view hash) const;

    /// Deletes the hash's record, if any, in one write transaction; an
    /// empty hash removes nothing and succeeds.
    db::DbStatus remove(std::string_view hash) const;
};
