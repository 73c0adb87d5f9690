/*
 * Opens the default database at start and sorts the result into carrying on, carrying on without a
 * database, or failure. The record kinds are registered before the opening so that their tables
 * are known to it. The upgraded flag is cleared before it as well, because `migrate` sets that
 * flag while the opening runs; clearing it later would lose the note.
 */
#include "library/db/LibraryDatabase.h"

#include "foundation/LogHelper.h"
#include "foundation/db/DatabaseOpening.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/folders/DirectoryManager.h"
#include "library/db/LibraryRecordKinds.h"
#include "platform/system/SystemLog.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryDatabaseLogModule = "AppProcedures tag";

// Atomic because `upgraded` may be called from a thread other than the one that opens.
std::atomic<bool> upgradedFlag{false};

}  // namespace

db::DbStatus LibraryDatabase::open() {
    std::error_code error;
    // The old file is named so on disk.
    fs::remove(DirectoryManager::localDBDirectory() / "defalut.realm", error);
    // A file that does not exist is no error for fs::remove, so only a real failure to delete is
    // logged, and the opening goes on regardless.
    if (error) PLIMO_LOG_ERROR(kLibraryDatabaseLogModule, "defalut.realm not deleted: %s", error.message().c_str());
    registerLibraryRecordKinds();

    // Only a migration inside this opening sets it again.
    upgradedFlag = false;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto opening = db::openDefaultDatabase(plat::Date{std::chrono::duration<double>(sinceEpoch).count()});
    if (!opening.failure) return {};
    const auto& failure = *opening.failure;
    const auto file = db::DefaultDatabase::defaultConfiguration().file;
    PLIMO_LOG_ERROR(kLibraryDatabaseLogModule, "db init exception %d %s", failure.code, failure.message.c_str());
    plat::systemLog("Trying to open an outdated realm a migration block threw an exception.");
    if (!opening.keptCopy.empty()) {
        PLIMO_LOG_ERROR(kLibraryDatabaseLogModule, "damaged database kept as %s", opening.keptCopy.c_str());
    }
    if (opening.replacementFailure) {
        PLIMO_LOG_ERROR(kLibraryDatabaseLogModule, "no new database: %s", opening.replacementFailure->message.c_str());
    }
    // A failure has been logged by now, yet the outcome may still leave a usable database, which
    // is answered as success.
    switch (opening.outcome) {
        case db::OpeningOutcome::Opened:
        case db::OpeningOutcome::Replaced: return {};
        case db::OpeningOutcome::Kept:
            // Said once here; the accesses of the run answer errors quietly.
            plat::systemLog("The database " + file.string() + " is kept as it is: " + failure.message +
                            ". This run goes on without it.");
            return db::DbError{db::kWithoutDatabase, failure.message};
        case db::OpeningOutcome::Failed: break;
    }
    // Reached for `Failed`. The error of the attempt at a new file, if there was one, takes
    // precedence over the first error.
    return opening.replacementFailure ? *opening.replacementFailure : failure;
}

void LibraryDatabase::migrate(db::Connection&, std::int64_t oldSchemaVersion) {
    // A stored version of 1 sets the flag, while 2 leaves it as it was.
    if (oldSchemaVersion < kSchemaVersion) upgradedFlag = true;
}

bool LibraryDatabase::upgraded() { return upgradedFlag; }
