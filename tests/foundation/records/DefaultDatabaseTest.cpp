/*
 * Checks how the default database is opened: creating and migrating the file, refusing files it
 * must not touch, file permissions, damage, the size of the write-ahead log, and running without a
 * database. The configuration and the registered tables belong to the whole process, while
 * connections belong to a thread. A test therefore registers its table and sets its configuration
 * first and only then asks for a connection, which does the actual opening. Results are mostly
 * read back through the SQLite shell helper, so they show what is in the file and not what a
 * connection believes.
 */
#include "SqliteTool.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/db/WriteAheadLog.h"
#include "foundation/db/WriteTransaction.h"
#include "platform/files/AtomicFile.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// The files in the mismatch test depart from this statement in their columns, constraints or kind.
constexpr const char* kTable = "CREATE TABLE IF NOT EXISTS DefaultDbProbe (key TEXT PRIMARY KEY NOT NULL, value TEXT)";

class DefaultDatabaseTest : public testing::Test {
protected:
    // The migration step captures the fixture and stays in the process-wide configuration, so a
    // test has to set its own configuration before it asks for a connection. The step writes to
    // the table Old, which a file of an older version must therefore contain.
    void configure(std::int64_t version) {
        db::DefaultDatabase::setDefaultConfiguration(
            {file, version, [this](db::Connection& connection, std::int64_t old) {
                 migratedFrom.push_back(old);
                 // Work of the step is part of the opening transaction, on the
                 // tables the file had.
                 EXPECT_TRUE(db::succeeded(connection.exec("INSERT INTO Old VALUES ('migrated')")));
             }});
    }

    test::TempDir dir;
    const std::filesystem::path file = dir / "plimo2.realm";
    // Gets one entry per migration run, holding the version the file had before.
    std::vector<std::int64_t> migratedFrom;
};

TEST_F(DefaultDatabaseTest, NewFileGetsTablesVersionAndWalWithoutMigration) {
    db::DefaultDatabase::registerTable(kTable);
    configure(2);
    ASSERT_TRUE(db::DefaultDatabase::connection());
    // A file that did not exist is not an old one. Had the step run, its insert would also have
    // failed for want of the table Old.
    EXPECT_TRUE(migratedFrom.empty());
    EXPECT_EQ(test::sqliteShell(file, "PRAGMA user_version"), "2\n");
    EXPECT_EQ(test::sqliteShell(file, "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(test::sqliteShell(file, "SELECT name FROM sqlite_schema WHERE name = 'DefaultDbProbe'"),
              "DefaultDbProbe\n");
}

TEST_F(DefaultDatabaseTest, OlderFileRunsTheMigrationOnceWithItsVersion) {
    // The helper creates the file before the first connection, so the opening meets version 1
    // where 2 is configured.
    test::sqliteShell(file, "CREATE TABLE Old (x); PRAGMA user_version = 1;");
    db::DefaultDatabase::registerTable(kTable);
    configure(2);
    ASSERT_TRUE(db::DefaultDatabase::connection());
    EXPECT_EQ(migratedFrom, std::vector<std::int64_t>{1});
    EXPECT_EQ(test::sqliteShell(file, "PRAGMA user_version"), "2\n");
    // The row comes from the migration step, so its work was committed along with the new version
    // number.
    EXPECT_EQ(test::sqliteShell(file, "SELECT x FROM Old"), "migrated\n");
    EXPECT_EQ(test::sqliteShell(file, "SELECT name FROM sqlite_schema WHERE name = 'DefaultDbProbe'"),
              "DefaultDbProbe\n");

    // Another thread opens its own connection; the file is current by then.
    std::thread other([] { EXPECT_TRUE(db::DefaultDatabase::connection()); });
    // The join comes before the vector is read, so a second migration on the other thread would be
    // seen without a race.
    other.join();
    EXPECT_EQ(migratedFrom.size(), 1u);
}

TEST_F(DefaultDatabaseTest, EachThreadHasItsOwnConnection) {
    configure(2);
    auto mine = db::DefaultDatabase::connection();
    ASSERT_TRUE(mine);
    // The value is a pointer, so equality means that a second call on the same thread gets the
    // very same connection.
    EXPECT_EQ(db::DefaultDatabase::connection().value(), mine.value());
    db::Connection* theirs = nullptr;
    std::thread other([&] {
        auto connection = db::DefaultDatabase::connection();
        ASSERT_TRUE(connection);
        theirs = connection.value();
    });
    other.join();
    // The pointer is compared and never followed, because the other thread has ended and its
    // connection may have gone with it.
    EXPECT_NE(theirs, mine.value());
}

TEST_F(DefaultDatabaseTest, TheFileAndItsJournalsAreForTheOwnerAlone) {
    namespace fs = std::filesystem;
    const auto modeOf = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    constexpr auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    db::DefaultDatabase::registerTable(kTable);

    // A new file, and one an older run left readable by everyone with a
    // journal beside it.
    const fs::path older = dir / "older.realm";
    // This file keeps user_version 0, SQLite's default, so it is opened below as an older file
    // with an empty migration step.
    test::sqliteShell(older, "PRAGMA journal_mode = WAL; CREATE TABLE Old (x); INSERT INTO Old VALUES (1)");
    // SQLite normally deletes the log when the last connection closes, so an empty one is put
    // beside the file by hand.
    std::ofstream(older.string() + "-wal").flush();
    fs::permissions(older,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // The file starts at mode 0644 and its log at 0704; both have to end at 0600, so the owner's
    // execute bit must go as well.
    fs::permissions(older.string() + "-wal", fs::perms::owner_all | fs::perms::others_read);
    for (const fs::path& path : {file, older}) {
        db::DefaultDatabase::setDefaultConfiguration({path, 2, {}});
        auto connection = db::DefaultDatabase::connection();
        ASSERT_TRUE(connection) << path;
        // The write brings the log and the shared-memory file into being, and the open connection
        // keeps them there while their modes are read.
        ASSERT_TRUE(db::succeeded(connection.value()->exec("INSERT INTO DefaultDbProbe VALUES ('k', 'secret')")));
        // The empty suffix stands for the database file itself.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            EXPECT_EQ(modeOf(path.string() + suffix), ownerOnly) << path << suffix;
        }
    }
}

TEST_F(DefaultDatabaseTest, AnUnopenableFileIsAnErrorNotACrash) {
    db::DefaultDatabase::setDefaultConfiguration({dir / "no" / "such" / "folder.realm", 2, {}});
    const auto connection = db::DefaultDatabase::connection();
    ASSERT_FALSE(connection);
    EXPECT_FALSE(connection.error().message.empty());

    // The temporary stream closes at the end of this statement, so all 4096 bytes are on disk
    // before the opening. They lack SQLite's file header.
    std::ofstream(dir / "garbage.realm") << std::string(4096, 'g');
    db::DefaultDatabase::setDefaultConfiguration({dir / "garbage.realm", 2, {}});
    EXPECT_FALSE(db::DefaultDatabase::connection());
}

TEST_F(DefaultDatabaseTest, AFileOfAnotherShapeOrANewerVersionIsLeftExactlyAsItWas) {
    db::DefaultDatabase::registerTable(kTable);
    struct Case {
        const char* name;
        const char* make;
    };
    // CREATE TABLE IF NOT EXISTS passes silently over a table or view that already has the name,
    // so the first three files would go unnoticed without a comparison of shapes. The last one has
    // the right table but version 3 where 2 is configured.
    const Case cases[] = {
        {"other columns",
         "CREATE TABLE DefaultDbProbe (key TEXT, other TEXT); INSERT INTO DefaultDbProbe VALUES ('k', 'v')"},
        {"other constraints",
         "CREATE TABLE DefaultDbProbe (key TEXT, value TEXT); INSERT INTO DefaultDbProbe VALUES ('k', 'v')"},
        {"a view in place of the table",
         "CREATE TABLE T (x); INSERT INTO T VALUES (1); "
         "CREATE VIEW DefaultDbProbe AS SELECT x FROM T"},
        {"a newer schema version",
         "CREATE TABLE DefaultDbProbe (key TEXT PRIMARY KEY NOT NULL, value TEXT); "
         "INSERT INTO DefaultDbProbe VALUES ('k', 'v'); PRAGMA user_version = 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".realm");
        test::sqliteShell(path, c.make);
        // The whole file is compared and not just its rows, because a mere switch to write-ahead
        // logging already changes bytes in the header.
        const auto before = plat::readWholeFile(path);
        ASSERT_TRUE(before);
        db::DefaultDatabase::setDefaultConfiguration({path, 2, {}});

        const auto connection = db::DefaultDatabase::connection();
        ASSERT_FALSE(connection);
        const auto& message = connection.error().message;
        EXPECT_EQ(connection.error().code, db::kSchemaMismatch) << message;
        EXPECT_TRUE(message.find("DefaultDbProbe") != std::string::npos || message.find("newer") != std::string::npos)
            << message;
        EXPECT_EQ(plat::readWholeFile(path), before);
        // A log beside the file would mean that the journal mode was switched before the file was
        // checked.
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    }
}

TEST_F(DefaultDatabaseTest, TheCheckedOpeningFindsADamagedPageThatOpeningAloneMisses) {
    db::DefaultDatabase::registerTable(kTable);
    // The page size has to be set before the first table is created. 2000 rows of 200 bytes make
    // 400,000 bytes, about 98 pages, well above the 40 required below.
    test::sqliteShell(file,
                      "PRAGMA page_size = 4096; CREATE TABLE Filler (x); "
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                      "INSERT INTO Filler SELECT randomblob(200) FROM n");
    auto bytes = plat::readWholeFile(file);
    ASSERT_TRUE(bytes);
    ASSERT_GT(bytes->size(), 40u * 4096);
    // Scribble over a page of the table's b-tree, far from the schema.
    bytes->replace(20 * 4096, 4096, std::string(4096, '\x5a'));
    ASSERT_TRUE(plat::writeFileAtomically(file, *bytes));
    db::DefaultDatabase::setDefaultConfiguration({file, 2, {}});

    ASSERT_TRUE(db::DefaultDatabase::connection()) << "the schema page is whole";
    // An ordinary opening does not read the damaged page; the checked one has to go through the
    // table's pages to find it.
    const auto checked = db::DefaultDatabase::reopenChecked();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code & 0xff, SQLITE_CORRUPT) << checked.error().message;
}

// A reader that almost always holds some snapshot starves the checkpoints
// that do not wait: without a bound the log took in the whole burst (81 MB
// here, past a gigabyte in the field).
TEST_F(DefaultDatabaseTest, TheWriteAheadLogStaysBoundedUnderABurstWhileAReaderHoldsSnapshots) {
    constexpr int kTransactions = 2000;
    constexpr int kRowsPerTransaction = 50;
    // The forced checkpoint's frames, one transaction's frames and the header.
    constexpr std::uintmax_t kBound = (db::kForcedCheckpointFrames + 512) * (4096 + 24) + 32;
    db::DefaultDatabase::registerTable(kTable);
    configure(2);
    auto& writer = *db::DefaultDatabase::connection().value();

    std::atomic<bool> writing{true};
    std::atomic<int> snapshots{0};
    std::thread reader([&] {
        auto& connection = *db::DefaultDatabase::connection().value();
        auto count = connection.prepare("SELECT count(*) FROM DefaultDbProbe");
        ASSERT_TRUE(count);
        while (writing) {
            // A plain BEGIN takes no snapshot yet; the first step of the query does, and the sleep
            // then holds it for about 2 ms.
            ASSERT_TRUE(db::succeeded(connection.exec("BEGIN")));
            ASSERT_TRUE(count.value().step());
            ++snapshots;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // A query left in mid-read would keep its snapshot beyond the COMMIT, so it is reset
            // first.
            count.value().reset();
            ASSERT_TRUE(db::succeeded(connection.exec("COMMIT")));
        }
    });
    // Stops the reader however the burst ends.
    const std::unique_ptr<std::thread, std::function<void(std::thread*)>> stopReading(&reader, [&](std::thread* t) {
        // The flag has to fall before the join, or the reader would never leave its loop. This
        // deleter also runs when an ASSERT returns early; destroying a thread that is still
        // joinable would end the process.
        writing = false;
        t->join();
    });
    // The burst starts only after the reader has held a snapshot, so the writer does not get a
    // head start without one.
    ASSERT_TRUE(test::waitUntil([&] { return snapshots > 0; }, test::scaled(std::chrono::seconds(10))));

    const std::filesystem::path wal = file.string() + "-wal";
    std::uintmax_t largest = 0;
    const std::string value(200, 'v');
    auto insert = writer.prepare("INSERT INTO DefaultDbProbe VALUES (?1, ?2)");
    ASSERT_TRUE(insert);
    for (int t = 0; t < kTransactions; ++t) {
        auto transaction = db::WriteTransaction::begin(writer);
        ASSERT_TRUE(transaction);
        for (int r = 0; r < kRowsPerTransaction; ++r) {
            // Keys run from "0-0" to "1999-49" and never repeat, as the primary key demands.
            insert.value().bindText(1, std::to_string(t) + "-" + std::to_string(r));
            insert.value().bindText(2, value);
            ASSERT_TRUE(db::succeeded(insert.value().run()));
            insert.value().reset();
        }
        ASSERT_TRUE(db::succeeded(transaction.value().commit()));
        std::error_code error;
        // Measured after every commit, because the log may be smaller again by the end. The
        // error_code form does not throw; on failure it returns the largest possible number, which
        // then breaks the bound instead of passing unnoticed.
        largest = std::max(largest, std::filesystem::file_size(wal, error));
    }

    // A frame is a 4096-byte page with a 24-byte header, and the log begins with 32 bytes of its
    // own. The allowance of 512 frames for one transaction comes to 2,109,440 bytes.
    EXPECT_LE(largest, kBound);
    // All 100,000 rows must be there, so the log was not kept small at the cost of data.
    EXPECT_EQ(test::sqliteShell(file, "SELECT count(*) FROM DefaultDbProbe"),
              std::to_string(kTransactions * kRowsPerTransaction) + "\n");
}

TEST_F(DefaultDatabaseTest, GoingWithoutTheDatabaseAnswersItsReasonUntilTheNextConfiguration) {
    configure(2);
    // Applies to the whole process, as the other thread shows. Callers get the code
    // kWithoutDatabase, not the one passed in here, and find the given reason inside the message.
    db::DefaultDatabase::goWithout({db::kSchemaMismatch, "the reason"});
    std::thread other([] {
        const auto connection = db::DefaultDatabase::connection();
        ASSERT_FALSE(connection);
        EXPECT_EQ(connection.error().code, db::kWithoutDatabase);
        EXPECT_NE(connection.error().message.find("the reason"), std::string::npos);
    });
    other.join();
    EXPECT_FALSE(db::DefaultDatabase::connection());
    EXPECT_FALSE(std::filesystem::exists(file)) << "the file is not touched";

    // A new configuration lifts the refusal, and the next call opens the file after all.
    configure(2);
    EXPECT_TRUE(db::DefaultDatabase::connection());
}

}  // namespace
