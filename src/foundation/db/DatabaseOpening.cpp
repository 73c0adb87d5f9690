/*
 * Opens the default database at start and decides what becomes of a file that will not open. The
 * first try's error picks the path: a foreign schema turns the database off for the run, damage
 * moves the file and its journals aside and tries once more, and anything else leaves the file in
 * place.
 */
#include "foundation/db/DatabaseOpening.h"

#include "foundation/LogHelper.h"
#include "foundation/db/DefaultDatabase.h"
#include "platform/files/RenameNoReplace.h"
#include "platform/text/DateText.h"

#include <sqlite3.h>

#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace db {

namespace {

constexpr const char* kDatabaseOpeningLogModule = "DatabaseOpening";
// A journal holds the file's last commits: it goes with its file, and the
// new file must not meet it.
constexpr const char* kJournalSuffixes[] = {"-wal", "-journal"};

DbError moveFailure(const fs::path& from, const std::error_code& error) {
    return {SQLITE_CANTOPEN, "cannot move " + from.string() + " aside: " + error.message()};
}

// The suffix is added to the kept name as well, so SQLite still finds the journal beside its file:
// when a.db is kept as b.db, a.db-wal becomes b.db-wal.
void moveJournals(const fs::path& file, const fs::path& kept) {
    for (const char* suffix : kJournalSuffixes) {
        const fs::path journal = file.string() + suffix;
        std::error_code error;
        if (!fs::exists(journal, error)) continue;
        error = plat::renameNoReplace(journal, kept.string() + suffix);
        if (error) PLIMO_LOG_ERROR(kDatabaseOpeningLogModule, "%s", moveFailure(journal, error).message.c_str());
    }
    // The shared-memory index is rebuilt from the journal.
    std::error_code ignored;
    fs::remove(file.string() + "-shm", ignored);
}

DbResult<fs::path> keepDamagedFile(const fs::path& file, plat::Date now) {
    const std::string base = file.string() + ".damaged-" + plat::formatDate(now, "yyyyMMddTHHmmssZ");
    const auto kept = plat::renameToUnusedName(file, base);
    if (kept.error) return moveFailure(file, kept.error);
    // Uses the name the rename really got, which may differ from the base when that was taken.
    moveJournals(file, kept.path);
    return kept.path;
}

}  // namespace

bool isDamage(const DbError& error) {
    // Connections report extended codes, whose low byte is the primary one: 267 (256 + 11) gives
    // 11, SQLITE_CORRUPT. The program's own -1 and -2 give 255 and 254, so they do not count as
    // damage.
    switch (error.code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return true;
        default: return false;
    }
}

DatabaseOpening openDefaultDatabase(plat::Date now) {
    DatabaseOpening opening;
    auto first = DefaultDatabase::reopenChecked();
    if (first) return opening;
    opening.failure = first.error();
    if (first.error().code == kSchemaMismatch) {
        DefaultDatabase::goWithout(first.error());
        opening.outcome = OpeningOutcome::Kept;
        return opening;
    }
    // Set ahead of the steps below, so each early return reports Failed; only a successful second
    // opening changes it.
    opening.outcome = OpeningOutcome::Failed;
    if (!isDamage(first.error())) return opening;

    // The failed try has already closed this thread's connection, so the file is not held open
    // here while it is renamed.
    auto kept = keepDamagedFile(DefaultDatabase::defaultConfiguration().file, now);
    if (!kept) {
        opening.replacementFailure = kept.error();
        return opening;
    }
    opening.keptCopy = kept.value();
    auto replacement = DefaultDatabase::reopenChecked();
    if (!replacement) {
        opening.replacementFailure = replacement.error();
        return opening;
    }
    opening.outcome = OpeningOutcome::Replaced;
    return opening;
}

}  // namespace db
