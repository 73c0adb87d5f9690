/*
 * Creates AppProcedures against recording fakes and real SQLite files, and checks which database
 * it opens, what the startup record says and when its procedures run. The fixture clears the
 * database files before each test, and create() passes the version that steers both the file name
 * and the update check. The fakes write event names to one log, which the tests count or put in
 * order. Creation already opens the database and sets up the timed work, so a manual clock or log
 * sink has to be in place before create(); the main procedures wait for runNow().
 */
#include "shell/startup/AppProcedures.h"

#include "../ShellFakes.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/folders/DirectoryManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemLog.h"
#include "shell/startup/MainFormProcedure.h"

#include "foundation/records/SqliteTool.h"
#include "support/ManualClockScope.h"
#include "support/RecordedCalls.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>

using namespace std::chrono_literals;
using plat::RunLoop;
using Events = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The even version is expected to ask about updates, the odd one not. The database tests use 224
// because it opens plimo2.realm, where 223 opens plimo.realm.
constexpr std::int64_t kEvenVersion = 224;
constexpr std::int64_t kOddVersion = 225;

std::int64_t userVersion(const fs::path& file) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::int64_t version = -1;
    if (sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int64(statement, 0);
    }
    // The statement goes first, because sqlite3_close refuses with SQLITE_BUSY while one is open.
    // Both calls accept null, so a failed prepare needs no branch.
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    return version;
}

// A file as schema 1 left it: its tables, a record and the version.
void makeDatabaseOfSchema1(const fs::path& file) {
    test::sqliteShell(file,
                      "CREATE TABLE SongAndHash (id INTEGER PRIMARY KEY, path TEXT NOT NULL, hashString TEXT);"
                      "INSERT INTO SongAndHash (path, hashString) VALUES ('/a', 'h'); PRAGMA user_version = 1");
}

// The database folder is the application's support folder, which holds other
// folders (Config, ...) too: only the database files and their companions go.
void removeDatabaseFiles() {
    // The match is on any part of the name, so a set-aside copy (plimo2.realm.damaged-...) goes
    // too and can't be counted by a later test.
    for (const auto& entry : fs::directory_iterator(DirectoryManager::localDBDirectory()))
        if (entry.is_regular_file() && entry.path().filename().string().find(".realm") != std::string::npos)
            fs::remove(entry.path());
}

class AppProceduresTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZQDispatch::shared();
        RunLoop::main().runOnce();
        removeDatabaseFiles();
    }

    std::shared_ptr<AppProcedures> create(std::int64_t version, double startTime = 1000) {
        return AppProcedures::createProceduresWithStartTime(startTime, fakes.startupProcedures, fakes.startupNeighbours,
                                                            version);
    }

    // Joins para and datetime of the startup record. The mail is asked for at 1000.25 against the
    // default start of 1000, so 0.25 s shows as 250; with para 1 after an upgrade, the result is
    // "1/250", otherwise "0/250".
    std::string startupPara() const {
        const auto mail = MainFormProcedure::startupMail(1000.25);
        if (!mail) return "none";
        const plat::Value json(mail->json());
        return std::to_string(json["para"].toInt(-1)) + "/" + json["datetime"].toString();
    }

    test::RecordingServices fakes;
};

}  // namespace

TEST_F(AppProceduresTest, DatabaseFileFollowsTheVersionAndTheOldDefaultFileGoes) {
    const auto folder = DirectoryManager::localDBDirectory();
    for (const auto& [version, name] :
         {std::pair<std::int64_t, const char*>{223, "plimo.realm"}, {224, "plimo2.realm"}}) {
        std::ofstream(folder / "defalut.realm") << "left over";
        const auto procedures = create(version);
        EXPECT_EQ(db::DefaultDatabase::defaultConfiguration().file, folder / name) << version;
        EXPECT_TRUE(fs::exists(folder / name)) << version;
        EXPECT_FALSE(fs::exists(folder / "defalut.realm")) << version;
        EXPECT_EQ(userVersion(folder / name), 2) << version;
        EXPECT_FALSE(procedures->isUpgradeDB());
        EXPECT_EQ(startupPara(), "0/250");
    }
}

TEST_F(AppProceduresTest, AnOlderSchemaIsUpgradedAndTheStartupRecordSaysSo) {
    const auto file = DirectoryManager::localDBDirectory() / "plimo2.realm";
    makeDatabaseOfSchema1(file);
    const auto procedures = create(kEvenVersion);
    EXPECT_TRUE(procedures->isUpgradeDB());
    EXPECT_EQ(userVersion(file), 2);
    EXPECT_EQ(startupPara(), "1/250");
    // The next start finds schema 2: no upgrade.
    EXPECT_FALSE(create(kEvenVersion)->isUpgradeDB());
    EXPECT_EQ(startupPara(), "0/250");
}

TEST_F(AppProceduresTest, AFileThatIsNoDatabaseIsLoggedKeptBesideAndTheStartOpensANewOne) {
    const auto file = DirectoryManager::localDBDirectory() / "plimo2.realm";
    // The content has to be wrong, not just absent: SQLite takes a zero-length file for a new
    // database, but rejects 4096 bytes of x, which lack its file header.
    std::ofstream(file) << std::string(4096, 'x');
    test::RecordedCalls<std::string> logged;
    const auto sink = plat::addSystemLogSink([&](const std::string& line) { logged.add(line); });
    const auto procedures = create(kEvenVersion);
    // The name goes on after "damaged-", so only the start of it is compared.
    const auto kept = std::count_if(fs::directory_iterator(file.parent_path()), fs::directory_iterator(),
                                    [](const fs::directory_entry& entry) {
                                        return entry.path().filename().string().starts_with("plimo2.realm.damaged-");
                                    });
    EXPECT_EQ(kept, 1);
    // The start itself made a new, empty database.
    EXPECT_EQ(userVersion(file), 2);
    const auto console = logged.snapshot();
    EXPECT_NE(std::find(console.begin(), console.end(),
                        "Trying to open an outdated realm a migration block threw an exception."),
              console.end());
    procedures->runNow();
    EXPECT_EQ(fakes.log->count("procedure managers"), 1u);
    EXPECT_EQ(fakes.log->count("procedure mainForm"), 1u);
    ASSERT_TRUE(db::DefaultDatabase::connection());
}

TEST_F(AppProceduresTest, MainProceduresRunInOrderOnlyWhenAskedAfterTheMediaKeysStart) {
    const auto procedures = create(kOddVersion);
    EXPECT_EQ(fakes.log->count("startup listenToMediakey"), 1u);
    EXPECT_EQ(fakes.log->count("procedure managers"), 0u);
    procedures->runNow();
    Events main;
    // Other events may lie between these two, so the log is cut down to them before their order is
    // compared.
    for (const auto& event : fakes.log->events())
        if (event == "procedure managers" || event == "procedure mainForm") main.push_back(event);
    EXPECT_EQ(main, (Events{"procedure managers", "procedure mainForm"}));
}

TEST_F(AppProceduresTest, ScheduledProceduresRunAtTheirTimesOnTheManualClock) {
    test::ManualClockScope clock;
    const auto procedures = create(kOddVersion);
    const auto ran = [&](const char* name) { return fakes.log->count(std::string("procedure ") + name); };
    ASSERT_TRUE(test::waitUntil([&] { return ran("openingSound") == 1; }));

    // Whole milliseconds, so that the clock lands on each deadline exactly.
    const auto advanceTo = [&](std::int64_t milliseconds, std::int64_t& at) {
        // The clock takes a step, not a position: going from 990 to 1000 advances it by 10 ms. The
        // variable at carries the position between calls, so targets must not decrease.
        clock.clock().advance(std::chrono::milliseconds(milliseconds - at));
        at = milliseconds;
        RunLoop::main().runOnce();
    };
    std::int64_t at = 0;
    advanceTo(990, at);
    // Each deadline is tested from both sides, 10 ms early with a count of 0 and then exactly on
    // time, which pins the delays to 1, 5 and 20 s.
    EXPECT_EQ(ran("lyricView"), 0u);
    advanceTo(1000, at);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran("lyricView") == 1; }, test::scaled(5s)));

    advanceTo(4990, at);
    EXPECT_EQ(ran("listenNetwork") + ran("offlineUpdate"), 0u);
    advanceTo(5000, at);
    EXPECT_TRUE(test::waitUntil([&] { return ran("listenNetwork") == 1 && ran("offlineUpdate") == 1; }));

    advanceTo(19990, at);
    EXPECT_EQ(ran("checkCache"), 0u);
    advanceTo(20000, at);
    EXPECT_TRUE(test::waitUntil([&] { return ran("checkCache") == 1; }));
    // Each ran once.
    advanceTo(60000, at);
    for (const char* name : {"openingSound", "lyricView", "listenNetwork", "offlineUpdate", "checkCache"}) {
        EXPECT_EQ(ran(name), 1u) << name;
    }
}

TEST_F(AppProceduresTest, UpdateCheckOnlyForEvenVersionsTheWindowAllowsAtTheFirstIdleTurn) {
    struct Case {
        std::int64_t version;
        bool allowed;
        std::size_t asked, checks;
    };
    // An even version asks the neighbour once, and its answer decides whether a check follows. An
    // odd version must not even ask, so it expects 0 and 0 although the answer would be yes.
    for (const Case c :
         {Case{kEvenVersion, true, 1, 1}, Case{kEvenVersion, false, 1, 0}, Case{kOddVersion, true, 0, 0}}) {
        fakes.log->clear();
        fakes.startupNeighbours->allowUpdateCheck = c.allowed;
        const auto procedures = create(c.version);
        EXPECT_EQ(fakes.log->count("startup shouldCheckUpdate"), c.asked) << c.version;
        EXPECT_EQ(fakes.log->count("startup checkUpdate"), 0u) << "not before the main loop is idle";
        std::atomic<bool> idle{false};
        // This block is queued after the start has queued its own idle work, so once the flag is
        // set, an update check that was due has had its turn and a count of 0 means something.
        ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([&] { idle = true; }));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return idle.load(); }, test::scaled(5s)));
        EXPECT_EQ(fakes.log->count("startup checkUpdate"), c.checks) << c.version << " " << c.allowed;
    }
}
