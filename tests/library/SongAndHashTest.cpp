/*
 * Checks the table that maps a song's path to its hash, from the data layer up to the lookup
 * `PlayingInfo` makes. Writes go through the default database the fixture configures, and the
 * sqlite3 shell reads the same file separately, so what is checked is what was committed. The
 * later tests let a second process hold the write lock to see how writing and opening fail, and
 * that the stored data survives. For those, the order of configuring, opening and locking decides
 * which step meets the lock.
 */
#include "LibraryFixture.h"
#include "foundation/db/Connection.h"
#include "foundation/records/SqliteTool.h"
#include "library/db/SongAndHashBLL.h"
#include "library/db/SongAndHashDAL.h"
#include "library/db/SongDAL.h"
#include "player/playback/PlayingInfo.h"
#include "support/ChildProcess.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using SongAndHashTest = test::LibraryDatabaseFixture;

// The path is the key: the second call updates the first record instead of adding one, and the
// unique index makes the database itself enforce this.
TEST_F(SongAndHashTest, SettingAPathTwiceReplacesItsHashInOneRecord) {
    SongAndHashDAL dal;
    ASSERT_TRUE(db::succeeded(dal.setHash("aaa", "/music/a.mp3")));
    ASSERT_TRUE(db::succeeded(dal.setHash("bbb", "/music/a.mp3")));
    ASSERT_TRUE(db::succeeded(dal.setHash("ccc", "/music/b.mp3")));
    EXPECT_EQ(dal.hashWithPath("/music/a.mp3"), "bbb");
    EXPECT_EQ(SongAndHashBLL().hashWithPath("/music/b.mp3"), "ccc");
    EXPECT_FALSE(dal.hashWithPath("/music/unknown.mp3"));
    EXPECT_EQ(test::sqliteShell(file, "SELECT path, hashString FROM SongAndHash ORDER BY id"),
              "/music/a.mp3|bbb\n/music/b.mp3|ccc\n");
    EXPECT_EQ(test::sqliteShell(file, "SELECT sql FROM sqlite_schema WHERE name = 'SongAndHash_path'"),
              "CREATE UNIQUE INDEX SongAndHash_path ON SongAndHash (path)\n");
}

TEST_F(SongAndHashTest, AHashOfNoneIsStoredAsNullAndReadsBackAsNone) {
    SongAndHashDAL dal;
    ASSERT_TRUE(db::succeeded(dal.setHash("aaa", "/music/a.mp3")));
    ASSERT_TRUE(db::succeeded(dal.setHash(std::nullopt, "/music/a.mp3")));
    // One row whose hash is NULL: clearing a hash keeps the record.
    EXPECT_EQ(test::sqliteShell(file, "SELECT count(*), hashString IS NULL FROM SongAndHash"), "1|1\n");
    const auto record = dal.query("/music/a.mp3");
    // Two levels are tested: the outer one says the query did not fail, the inner one that a
    // record was found. The hash inside that record may still be unset.
    ASSERT_TRUE(record && record.value());
    EXPECT_FALSE(record.value()->hashString);
    EXPECT_FALSE(dal.hashWithPath("/music/a.mp3"));
}

TEST_F(SongAndHashTest, AnEmptyPathIsAnsweredWithoutAStatementAndNotStored) {
    // A database that cannot open: any statement would fail.
    db::DefaultDatabase::setDefaultConfiguration({dir / "missing" / "folder" / "x.realm", 2, {}});
    const auto empty = SongAndHashDAL().query("");
    ASSERT_TRUE(empty) << "no statement ran, so nothing failed";
    EXPECT_FALSE(empty.value());
    // The control case: a real path does need a statement and fails, which proves that the
    // database cannot be used.
    EXPECT_FALSE(SongAndHashDAL().query("/music/a.mp3"));
    EXPECT_FALSE(db::succeeded(SongAndHashDAL().setHash("h", "")));
}

TEST_F(SongAndHashTest, TwoThreadsSettingOnePathLeaveOneRecord) {
    std::atomic<int> failures{0};
    // Each call builds its own `SongAndHashDAL`, so the threads share only the default database
    // and the path.
    auto writer = [&failures](const std::string& prefix) {
        for (int i = 0; i < 50; ++i) {
            if (!db::succeeded(SongAndHashDAL().setHash(prefix + std::to_string(i), "/music/shared.mp3"))) ++failures;
        }
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(test::sqliteShell(file, "SELECT count(*) FROM SongAndHash"), "1\n");
    const auto hash = SongAndHashDAL().hashWithPath("/music/shared.mp3");
    // Each thread writes its numbers in rising order, so the last write overall is the final one
    // of either thread, number 49.
    EXPECT_TRUE(hash == "a49" || hash == "b49");
}

TEST_F(SongAndHashTest, TheCurrentSongRecordKeepsLocalHashesInTheDatabase) {
    // The destructor removes the store on each way out, including an ASSERT that returns early, so
    // later tests do not inherit it.
    struct Installed {
        Installed() { PlayingInfo::installServices({nullptr, std::make_shared<SongAndHashBLL>()}); }
        ~Installed() { PlayingInfo::installServices({}); }
    } installed;
    const auto song = dir / "song.mp3";
    std::ofstream(song) << "abc";
    EXPECT_EQ(PlayingInfo::getLocalHashWithPath(song), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(test::sqliteShell(file, "SELECT hashString FROM SongAndHash WHERE path = '" + song.string() + "'"),
              "900150983cd24fb0d6963f7d28e17f72\n");
    // What is stored is answered without reading the file again.
    test::sqliteShell(file, "UPDATE SongAndHash SET hashString = 'stored'");
    EXPECT_EQ(PlayingInfo::getLocalHashWithPath(song), "stored");
}

// Another program holds the write lock past the busy time-out.
class LockedDatabaseTest : public test::LibraryDatabaseFixture {
protected:
    void lockFromAnotherProgram() {
        // The polling below takes the write lock for a moment now and then:
        // the shell waits that out rather than fail its BEGIN.
        holder_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"sqlite3", "-cmd", ".timeout 10000", "-cmd", "BEGIN EXCLUSIVE;", file.string()});
        ASSERT_TRUE(holder_->started());
        ASSERT_TRUE(test::waitUntil([this] { return !canWrite(); })) << "sqlite3 never took the lock";
    }
    // Destroying the child process object ends the shell, and SQLite's lock goes with it.
    void release() { holder_.reset(); }

    // Uses a fresh connection for each probe and rolls back at once, so it changes no data. A
    // failure to open counts as not writable too.
    bool canWrite() const {
        auto connection = db::Connection::open(file);
        return connection && db::succeeded(connection.value().exec("BEGIN IMMEDIATE; ROLLBACK"));
    }

    // Holds the lock for as long as it is set. If a test returns early, the fixture's destruction
    // still lets go of it.
    std::unique_ptr<test::ChildProcess> holder_;
};

TEST_F(LockedDatabaseTest, WritesAnswerErrorsAndChangeNothing) {
    // The connection is open before the lock is taken, so the writes
    // themselves meet it.
    useDatabase(std::chrono::milliseconds(50));
    ASSERT_TRUE(db::succeeded(SongAndHashDAL().setHash("before", "/music/a.mp3")));
    lockFromAnotherProgram();

    const auto hash = SongAndHashDAL().setHash("during", "/music/a.mp3");
    ASSERT_FALSE(db::succeeded(hash));
    // The low byte is SQLite's primary result code, and 5 is its busy code. Extended codes add
    // detail in the higher bits: 261, for example, also gives 5 under this mask.
    EXPECT_EQ(db::errorOf(hash).code & 0xff, 5) << "busy";
    EXPECT_FALSE(db::succeeded(SongDAL().saveWithSong({0, "h", {}, {}})));

    release();
    // Brings back the long time-out, so that the reads below do not depend on how fast the lock is
    // gone.
    useDatabase(std::chrono::seconds(10));
    EXPECT_EQ(SongAndHashDAL().hashWithPath("/music/a.mp3"), "before");
    EXPECT_EQ(test::sqliteShell(file, "SELECT count(*) FROM Song"), "0\n");
}

TEST_F(LockedDatabaseTest, OpeningABusyDatabaseLeavesTheFileInPlace) {
    // Creates the file and its tables first, so there is something to lock and to lose.
    ASSERT_TRUE(db::succeeded(SongAndHashDAL().setHash("kept", "/music/a.mp3")));
    lockFromAnotherProgram();
    // Configured after the lock is taken, unlike in the test above, so that opening itself meets
    // the lock.
    useDatabase(std::chrono::milliseconds(50));
    EXPECT_FALSE(db::succeeded(LibraryDatabase::open()));
    EXPECT_TRUE(std::filesystem::exists(file));
    // A busy database must not be taken for a broken one, which would show as a file set aside
    // under this name.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged"));

    release();
    EXPECT_TRUE(db::succeeded(LibraryDatabase::open()));
    EXPECT_EQ(SongAndHashDAL().hashWithPath("/music/a.mp3"), "kept");
}

}  // namespace
