#include "LibraryFixture.h"
#include "foundation/records/SqliteTool.h"
#include "foundation/folders/DirectoryManager.h"
#include "library/db/SongAndHashDAL.h"
#include "platform/files/AtomicFile.h"
#include "platform/system/SystemLog.h"
#include "support/RecordedCalls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using LibraryDatabaseTest = test::LibraryDatabaseFixture;

TEST_F(LibraryDatabaseTest, OpeningDeletesTheDefaultFileAndNotesAnUpgradeOfAnOlderSchema) {
    const auto leftover = DirectoryManager::localDBDirectory() / "defalut.realm";
    std::ofstream(leftover) << "old";

    ASSERT_TRUE(db::succeeded(LibraryDatabase::open()));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(LibraryDatabase::upgraded()) << "a new file is not an upgrade";
    EXPECT_EQ(test::sqliteShell(file, "PRAGMA user_version"), "2\n");

    // A file of schema version 1 with a record in it.
    const auto older = dir / "plimo.realm";
    test::sqliteShell(older, "CREATE TABLE SongAndHash (id INTEGER PRIMARY KEY, path TEXT NOT NULL, hashString TEXT);"
                             "INSERT INTO SongAndHash (path, hashString) VALUES ('/a', 'h'); PRAGMA user_version = 1");
    db::DatabaseConfiguration configuration = db::DefaultDatabase::defaultConfiguration();
    configuration.file = older;
    db::DefaultDatabase::setDefaultConfiguration(configuration);
    ASSERT_TRUE(db::succeeded(LibraryDatabase::open()));
    EXPECT_TRUE(LibraryDatabase::upgraded());
    EXPECT_EQ(test::sqliteShell(older, "PRAGMA user_version"), "2\n");
    EXPECT_EQ(SongAndHashDAL().hashWithPath("/a"), "h") << "the migration changes no data";
    // The next opening finds schema 2: no upgrade.
    db::DefaultDatabase::setDefaultConfiguration(configuration);
    ASSERT_TRUE(db::succeeded(LibraryDatabase::open()));
    EXPECT_FALSE(LibraryDatabase::upgraded());
}

TEST_F(LibraryDatabaseTest, ADamagedFileIsMovedAsideAndTheNextAccessStartsEmpty) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
        // Whether the moved file is the one that was made.
        bool (*isTheMadeFile)(const fs::path&);
    };
    const Case cases[] = {
        {"not a database", [](const fs::path& f) { std::ofstream(f) << std::string(4096, 'g'); },
         [](const fs::path& f) { return plat::readWholeFile(f) == std::string(4096, 'g'); }},
        // A table of another shape: its index cannot be made.
        {"schema cannot be brought up", [](const fs::path& f) { test::sqliteShell(f, "CREATE TABLE Song (x)"); },
         [](const fs::path& f) { return test::sqliteShell(f, "SELECT sql FROM sqlite_schema") == "CREATE TABLE Song (x)\n"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path damaged = file.string() + ".damaged";
        plat::writeFileAtomically(damaged, "an older damaged file");
        c.make(file);
        useDatabase(std::chrono::seconds(10));

        test::RecordedCalls<std::string> systemLines;
        const auto sink = plat::addSystemLogSink([&](const std::string& line) { systemLines.add(line); });
        test::CapturedLog log;
        ASSERT_TRUE(log.opened());

        EXPECT_FALSE(db::succeeded(LibraryDatabase::open()));
        EXPECT_TRUE(c.isTheMadeFile(damaged)) << "the damaged file replaces the older one";
        const auto text = log.text();
        EXPECT_NE(text.find("][AppProcedures tag]["), std::string::npos);
        EXPECT_NE(text.find("][Error:db init exception "), std::string::npos);
        EXPECT_EQ(systemLines.snapshot(),
                  std::vector<std::string>{"Trying to open an outdated realm a migration block threw an exception."});

        ASSERT_TRUE(db::succeeded(SongAndHashDAL().setHash("h", "/a")));
        EXPECT_EQ(test::sqliteShell(file, "SELECT path FROM SongAndHash"), "/a\n");
        fs::remove(file);
        fs::remove(file.string() + "-wal");
        fs::remove(file.string() + "-shm");
    }
}

}  // namespace
