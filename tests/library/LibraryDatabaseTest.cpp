/*
 * Checks what opening the library database does with the file it finds. A missing or older file
 * ends up at schema version 2, a damaged one is kept under another name while the same run gets a
 * new database, and an intact one with an unsuitable schema stays untouched while the run goes on
 * without it. The sqlite shell acts as a second program that prepares files and reads results, so
 * these checks don't depend on the code under test. Before another opening in the same process,
 * the configuration is set again through useDatabase or setDefaultConfiguration.
 */
#include "LibraryFixture.h"
#include "foundation/db/DatabaseOpening.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/records/KeyValueRecords.h"
#include "foundation/records/SqliteTool.h"
#include "foundation/records/WebModelBLL.h"
#include "library/db/SongAndHashDAL.h"
#include "platform/files/AtomicFile.h"
#include "platform/system/SystemLog.h"
#include "support/RecordedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <thread>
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
    // The shell ends its output with a line break, hence "2\n" and not "2".
    EXPECT_EQ(test::sqliteShell(file, "PRAGMA user_version"), "2\n");

    // A file of schema version 1 with a record in it.
    const auto older = dir / "plimo.realm";
    test::sqliteShell(older,
                      "CREATE TABLE SongAndHash (id INTEGER PRIMARY KEY, path TEXT NOT NULL, hashString TEXT);"
                      "INSERT INTO SongAndHash (path, hashString) VALUES ('/a', 'h'); PRAGMA user_version = 1");
    // Starts from the configuration in force and changes only the file, so the fixture's other
    // settings stay as they are.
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

// The files the damaged databases were kept as, by name.
std::vector<fs::path> keptCopies(const fs::path& folder) {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        // The hyphen after "damaged" leaves out a file named just "plimo2.realm.damaged", and a
        // copy's write-ahead log isn't counted as a further copy.
        if (name.starts_with("plimo2.realm.damaged-") && !name.ends_with("-wal")) kept.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::string randomBytes(std::size_t size) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. Two calls
    // with the same size also return equal strings.
    std::mt19937 generator(135);
    // Drawn as int because the standard doesn't define this distribution for character types.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(generator));
    return bytes;
}

// A database of this program's shape with the user's records, well past one
// page, written by another program.
void makeHealthyDatabase(const fs::path& file) {
    // The recursive query counts i from 1 to 3000 and gives the paths /music/1 to /music/3000,
    // each with 32 hex digits. The hashes alone come to 96,000 characters, more than SQLite's
    // largest page of 65,536 bytes. Version 2 is already the current schema, so no upgrade plays a
    // part.
    test::sqliteShell(file,
                      "CREATE TABLE SongAndHash (id INTEGER PRIMARY KEY, path TEXT NOT NULL, hashString TEXT); "
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                      "INSERT INTO SongAndHash (path, hashString) SELECT '/music/' || i, hex(randomblob(16)) "
                      "FROM n; PRAGMA user_version = 2");
}

TEST_F(LibraryDatabaseTest, ADamagedFileIsKeptBesideAndTheSameRunOpensANewOne) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"random bytes", [](const fs::path& f) { ASSERT_TRUE(plat::writeFileAtomically(f, randomBytes(8192))); }},
        {"cut in half",
         [](const fs::path& f) {
             makeHealthyDatabase(f);
             // The first half keeps a valid header, but the pages it counts on are partly gone.
             // This damage lies behind the header, unlike the random bytes, which fail at the
             // header itself.
             fs::resize_file(f, fs::file_size(f) / 2);
         }},
    };
    // A copy an older version kept must stay too.
    const fs::path older = file.string() + ".damaged";
    ASSERT_TRUE(plat::writeFileAtomically(older, "an older damaged file"));
    KeyValueRecords::registerKinds();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(file);
        // Read before the opening, since afterwards the file under this name is a different one.
        const auto damaged = plat::readWholeFile(file);
        ASSERT_TRUE(damaged);
        const auto keptBefore = keptCopies(dir.path());
        useDatabase(std::chrono::seconds(10));

        test::RecordedCalls<std::string> systemLines;
        const auto sink = plat::addSystemLogSink([&](const std::string& line) { systemLines.add(line); });
        test::CapturedLog log;
        ASSERT_TRUE(log.opened());

        EXPECT_TRUE(db::succeeded(LibraryDatabase::open())) << "the run has a new database";
        const auto kept = keptCopies(dir.path());
        // The first case goes from no copies to one, the second from one to two. An overwritten
        // copy would leave the count unchanged.
        ASSERT_EQ(kept.size(), keptBefore.size() + 1) << "no kept copy is replaced";
        const auto added = *std::find_if(kept.begin(), kept.end(), [&](const fs::path& p) {
            return std::find(keptBefore.begin(), keptBefore.end(), p) == keptBefore.end();
        });
        EXPECT_EQ(plat::readWholeFile(added), damaged) << "kept byte for byte";
        for (const auto& earlier : keptBefore) EXPECT_TRUE(plat::readWholeFile(earlier)) << earlier;

        // This run reads and writes the new file, from any thread.
        ASSERT_TRUE(db::succeeded(SongAndHashDAL().setHash("h", "/a")));
        // A separate thread shows that the switch to the new file holds for the whole process and
        // not just for the thread that opened it.
        std::thread other([] { WebModelBLL().setString("v", "k"); });
        other.join();
        EXPECT_EQ(WebModelBLL().stringWithKey("k"), "v");
        // Exactly one row: none of the 3000 records of the cut file were carried over.
        EXPECT_EQ(test::sqliteShell(file, "SELECT path FROM SongAndHash"), "/a\n");
        // Would fail if a connection were still attached to the file that was moved aside.
        EXPECT_EQ(plat::readWholeFile(added), damaged) << "the new file's writes go elsewhere";

        const auto text = log.text();
        EXPECT_NE(text.find("][AppProcedures tag]["), std::string::npos);
        EXPECT_NE(text.find("][Error:db init exception "), std::string::npos);
        EXPECT_NE(text.find("damaged database kept as " + added.string()), std::string::npos) << text;
        // Compares the whole list, so a second system log line would fail the case as well.
        EXPECT_EQ(systemLines.snapshot(),
                  std::vector<std::string>{"Trying to open an outdated realm a migration block threw an exception."});
        // The side files go too, or the next case's database would meet a write-ahead log that
        // belongs to this one.
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    }
    EXPECT_EQ(plat::readWholeFile(older), "an older damaged file");
}

TEST_F(LibraryDatabaseTest, TwoDamagedFilesInOneSecondAreBothKept) {
    // A fixed time puts both openings in the same second, which forces the name clash. The half
    // second doesn't show in the expected stamp, which ends in 054640Z.
    const plat::Date now{1'765'000'000.5};
    const std::string first = randomBytes(4096);
    // SQLite's header text is these 15 characters followed by a zero byte. Here the 16th byte is
    // 1, so the file looks almost right and still isn't a database. 15 + 4081 gives 4096 bytes,
    // the same size as the first file.
    const std::string second = "SQLite format 3" + std::string(4081, '\x01');
    std::vector<std::string> names;
    for (const auto& bytes : {first, second}) {
        ASSERT_TRUE(plat::writeFileAtomically(file, bytes));
        // Called directly and not through LibraryDatabase::open, because this function accepts the
        // time.
        const auto opening = db::openDefaultDatabase(now);
        EXPECT_EQ(opening.outcome, db::OpeningOutcome::Replaced);
        ASSERT_TRUE(opening.failure);
        EXPECT_TRUE(db::isDamage(*opening.failure)) << opening.failure->message;
        names.push_back(opening.keptCopy.filename().string());
        EXPECT_EQ(plat::readWholeFile(opening.keptCopy), bytes);
        useDatabase(std::chrono::seconds(10));
    }
    // The first copy gets the plain stamp, and the second finds that name taken and adds "-2".
    EXPECT_EQ(names, (std::vector<std::string>{"plimo2.realm.damaged-20251206T054640Z",
                                               "plimo2.realm.damaged-20251206T054640Z-2"}));
    EXPECT_EQ(plat::readWholeFile(dir / names[0]), first);
}

TEST_F(LibraryDatabaseTest, AHealthyFileOfAnotherSchemaIsKeptInPlaceAndTheRunGoesWithoutIt) {
    struct Case {
        const char* name;
        const char* make;
    };
    // The first two files leave user_version at SQLite's default of 0, so it is their table or
    // index that doesn't fit. The third has the usual columns and differs by its version 3, one
    // above the program's 2.
    const Case cases[] = {
        {"other columns",
         "CREATE TABLE SongAndHash (id INTEGER PRIMARY KEY, file TEXT, digest TEXT); "
         "INSERT INTO SongAndHash (file, digest) VALUES ('/music/a.mp3', 'h1'), ('/music/b.mp3', 'h2')"},
        {"an index that allows two records of a path",
         "CREATE TABLE SongAndHash (id INTEGER PRIMARY KEY, path TEXT NOT NULL, hashString TEXT); "
         "CREATE INDEX SongAndHash_path ON SongAndHash (path); "
         "INSERT INTO SongAndHash (path, hashString) VALUES ('/music/a.mp3', 'h1'), ('/music/a.mp3', 'h2')"},
        {"a newer schema version",
         "CREATE TABLE SongAndHash (id INTEGER PRIMARY KEY, path TEXT NOT NULL, hashString TEXT); "
         "INSERT INTO SongAndHash (path, hashString) VALUES ('/music/a.mp3', 'h1'); PRAGMA user_version = 3"},
    };
    KeyValueRecords::registerKinds();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::sqliteShell(file, c.make);
        // The reference for the byte comparison below, taken after the shell has finished writing
        // and before the program opens the file.
        const auto before = plat::readWholeFile(file);
        ASSERT_TRUE(before);
        useDatabase(std::chrono::seconds(10));
        test::RecordedCalls<std::string> systemLines;
        const auto sink = plat::addSystemLogSink([&](const std::string& line) { systemLines.add(line); });
        test::CapturedLog log;
        ASSERT_TRUE(log.opened());

        const auto opened = LibraryDatabase::open();
        ASSERT_FALSE(db::succeeded(opened));
        EXPECT_EQ(db::errorOf(opened).code, db::kWithoutDatabase);
        // The accesses of the run answer nothing and leave the file alone.
        EXPECT_FALSE(SongAndHashDAL().hashWithPath("/music/a.mp3"));
        // setHash returns its failure, whereas the setString below gives nothing to check, so its
        // loss is shown by reading the key back.
        EXPECT_FALSE(db::succeeded(SongAndHashDAL().setHash("h3", "/music/c.mp3")));
        WebModelBLL().setString("v", "k");
        EXPECT_FALSE(WebModelBLL().stringWithKey("k"));

        EXPECT_EQ(plat::readWholeFile(file), before) << "records intact byte for byte";
        EXPECT_TRUE(keptCopies(dir.path()).empty()) << "not moved";
        const auto lines = systemLines.snapshot();
        // One line more than for a damaged file, and this second line names the file and says that
        // it stays where it is.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find("The database " + file.string() + " is kept as it is: "), std::string::npos);
        EXPECT_NE(lines[1].find("This run goes on without it."), std::string::npos);
        const auto text = log.text();
        EXPECT_NE(text.find("][Error:db init exception "), std::string::npos);
        // The reads and writes above came after the failed opening, and none of them may add a log
        // entry of its own.
        EXPECT_EQ(text.find("open failed"), std::string::npos) << "said once: " << text;
        // Clears the rollback journal as well as the other side files, so the next case's shell
        // starts from nothing.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(file.string() + suffix);
    }
}

}  // namespace
