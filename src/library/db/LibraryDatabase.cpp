#include "library/db/LibraryDatabase.h"

#include "foundation/LogHelper.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/folders/DirectoryManager.h"
#include "library/db/LibraryRecordKinds.h"
#include "platform/system/SystemLog.h"

#include <sqlite3.h>

#include <atomic>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryDatabaseLogModule = "AppProcedures tag";

std::atomic<bool> upgradedFlag{false};

// Damage, a file that is no database, or a schema that cannot be brought up
// (an existing table of another shape fails as a plain error) will not open
// on the next try either. Busy, locked, full or unreadable files might, and
// hold data worth keeping.
bool isDamaged(const db::DbError& error) {
    switch (error.code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_ERROR:
            return true;
        default:
            return false;
    }
}

void renameAside(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::exists(from, error)) return;
    fs::rename(from, to, error);
    if (error) {
        PLIMO_LOG_ERROR(kLibraryDatabaseLogModule, "cannot move %s aside: %s", from.c_str(), error.message().c_str());
    }
}

// The journal goes with its database, so the damaged file keeps its last
// commits and the new database does not meet a journal of another file.
void moveDamagedFile(const fs::path& file) {
    const fs::path damaged = file.string() + ".damaged";
    renameAside(file, damaged);
    renameAside(file.string() + "-wal", damaged.string() + "-wal");
    std::error_code ignored;
    fs::remove(file.string() + "-shm", ignored);
    PLIMO_LOG_ERROR(kLibraryDatabaseLogModule, "database moved aside to %s", damaged.c_str());
}

}  // namespace

db::DbStatus LibraryDatabase::open() {
    std::error_code error;
    // The old file is named so on disk.
    fs::remove(DirectoryManager::localDBDirectory() / "defalut.realm", error);
    if (error) PLIMO_LOG_ERROR(kLibraryDatabaseLogModule, "defalut.realm not deleted: %s", error.message().c_str());
    registerLibraryRecordKinds();

    // Only a migration inside this opening sets it again.
    upgradedFlag = false;
    auto connection = db::DefaultDatabase::connection();
    if (connection) return {};
    const auto& failure = connection.error();
    PLIMO_LOG_ERROR(kLibraryDatabaseLogModule, "db init exception %s", failure.message.c_str());
    plat::systemLog("Trying to open an outdated realm a migration block threw an exception.");
    if (isDamaged(failure)) moveDamagedFile(db::DefaultDatabase::defaultConfiguration().file);
    return failure;
}

void LibraryDatabase::migrate(db::Connection&, std::int64_t oldSchemaVersion) {
    if (oldSchemaVersion < kSchemaVersion) upgradedFlag = true;
}

bool LibraryDatabase::upgraded() { return upgradedFlag; }
