#pragma once

#include "foundation/db/DbResult.h"
#include "platform/primitive/Date.h"

#include <filesystem>
#include <optional>

namespace db {

/// What the opening at start did with the default database's file.
enum class OpeningOutcome {
    /// The file opened, as it was or brought up from an older schema.
    Opened,
    /// The file was damaged: it is kept beside under a name of its own and a
    /// new, empty file is open.
    Replaced,
    /// The file is healthy but of a schema this program cannot use: it is
    /// left as it was and the run goes on without a database.
    Kept,
    /// The file would not open for a reason that may pass (busy, locked,
    /// unreadable, a full disk) or the damaged file could not be moved: it
    /// is left in place and each access tries again.
    Failed,
};

struct DatabaseOpening {
    OpeningOutcome outcome = OpeningOutcome::Opened;
    /// What the first try met, unless it opened.
    std::optional<DbError> failure;
    /// Where the damaged file went, when it was moved.
    std::filesystem::path keptCopy;
    /// Why the file could not be moved, or the new file would not open.
    std::optional<DbError> replacementFailure;
};

/// Whether the error says the file is damaged or no database at all, which
/// no later try would change.
bool isDamage(const DbError& error);

/// Opens the default database on the calling thread at start, checking the
/// whole file for damage. A damaged file, with its journal, is renamed to
/// "<name>.damaged-<UTC time of `now`>" (with "-2", "-3" … when that name is
/// taken; no kept copy is ever replaced) and a new file is opened in its
/// place. A file of another schema is kept as it is and the run goes on
/// without a database (`DefaultDatabase::goWithout`).
DatabaseOpening openDefaultDatabase(plat::Date now);

}  // namespace db
