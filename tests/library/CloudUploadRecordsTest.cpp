/*
 * Checks the upload records, which keep an upload's id, address and authorization under the hash
 * of its file. Values are written and read through UploadModelBLL and UploadModelDAL, and the
 * stored rows are also read with a separate SQLite shell, so a mistake shared by writing and
 * reading would still show. The tests cover replacing, incomplete values, an empty hash, a
 * database that cannot open, several threads at once and what reaches the log.
 */
#include "CloudUploadServer.h"
#include "LibraryFixture.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/records/SqliteTool.h"
#include "library/cloud/UploadModelBLL.h"
#include "library/cloud/UploadModelDAL.h"
#include "library/cloud/ZQMusicCloudUploadBLL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using UploadRecordsTest = test::LibraryDatabaseFixture;

// The hash is not part of the dictionary; setDic takes it as a separate argument, and dicWithKey
// does not give it back.
plat::Value uploadRecord(const std::string& id, const std::string& url, const std::string& authorization) {
    return plat::Value{{"uploadID", id}, {"uploadURL", url}, {"authorization", authorization}};
}

TEST_F(UploadRecordsTest, SettingAHashTwiceLeavesOneRecordWithTheSecondValues) {
    // The database of the application's own folders, as the start-up opens it.
    const fs::path home = DirectoryManager::localDBDirectory() / "plimo2.realm";
    // Starts from the default configuration and changes only the file. It has to be set before
    // open(), which is given no path of its own.
    db::DatabaseConfiguration configuration = db::DefaultDatabase::defaultConfiguration();
    configuration.file = home;
    db::DefaultDatabase::setDefaultConfiguration(configuration);
    ASSERT_TRUE(db::succeeded(LibraryDatabase::open()));

    const UploadModelBLL bll;
    ASSERT_TRUE(db::succeeded(bll.setDic(uploadRecord("u-1", "up1.example", "grant-1"), "hash-a")));
    ASSERT_TRUE(db::succeeded(bll.setDic(uploadRecord("u-2", "up2.example", "grant-2"), "hash-a")));
    ASSERT_TRUE(db::succeeded(bll.setDic(uploadRecord("u-3", "up3.example", "grant-3"), "hash-b")));

    // The second write to hash-a replaced all three values and left hash-b alone. The shell prints
    // one row to a line with "|" between the columns.
    EXPECT_EQ(test::sqliteShell(home,
                                "SELECT fileHash, uploadID, uploadURL, authorization FROM UploadModel "
                                "ORDER BY fileHash"),
              "hash-a|u-2|up2.example|grant-2\nhash-b|u-3|up3.example|grant-3\n");
    EXPECT_EQ(bll.dicWithKey("hash-a"), uploadRecord("u-2", "up2.example", "grant-2").dictionary());
    // The mask leaves only the read, write and execute bits, which must be exactly 0600: nobody
    // but the owner can read the stored authorizations.
    EXPECT_EQ(fs::status(home).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(db::succeeded(bll.remove("hash-a")));
    // Removing a hash that has no record counts as success.
    ASSERT_TRUE(db::succeeded(bll.remove("hash-unknown")));
    EXPECT_FALSE(bll.dicWithKey("hash-a"));
    EXPECT_EQ(test::sqliteShell(home, "SELECT fileHash FROM UploadModel"), "hash-b\n");
}

TEST_F(UploadRecordsTest, ARecordIsADictionaryOnlyWhenItsThreeValuesArePresent) {
    using plat::Value;
    // An empty text counts as present and the number 7 is read back as "7", but an array counts as
    // missing. One missing value is enough for dicWithKey to give nothing.
    const struct {
        const char* name;
        Value dictionary;
        std::optional<plat::Dictionary> expected;
    } cases[] = {
        {"all three", uploadRecord("u", "h", "g"), uploadRecord("u", "h", "g").dictionary()},
        {"empty texts are present", uploadRecord("", "", ""), uploadRecord("", "", "").dictionary()},
        {"a number as its text", Value{{"uploadID", 7}, {"uploadURL", "h"}, {"authorization", "g"}},
         uploadRecord("7", "h", "g").dictionary()},
        {"no upload id", Value{{"uploadURL", "h"}, {"authorization", "g"}}, std::nullopt},
        {"no address", Value{{"uploadID", "u"}, {"authorization", "g"}}, std::nullopt},
        {"no authorisation", Value{{"uploadID", "u"}, {"uploadURL", "h"}}, std::nullopt},
        {"an array is no text", Value{{"uploadID", "u"}, {"uploadURL", "h"}, {"authorization", plat::Array{}}},
         std::nullopt},
        {"not a dictionary", Value("x"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Over a complete record, so every value is written, not only added.
        ASSERT_TRUE(db::succeeded(UploadModelDAL().setDic(uploadRecord("old", "old", "old"), "hash")));
        ASSERT_TRUE(db::succeeded(UploadModelDAL().setDic(c.dictionary, "hash"))) << c.name;
        EXPECT_EQ(UploadModelDAL().dicWithKey("hash"), c.expected) << c.name;
        // Even an incomplete dictionary is stored without an error and its record exists. The
        // result has two layers: whether the statement ran, and whether it found a record.
        const auto record = UploadModelDAL().query("hash");
        ASSERT_TRUE(record && record.value()) << c.name;
    }
    // Eight cases with two writes each still leave a single record, since they share one hash.
    EXPECT_EQ(test::sqliteShell(file, "SELECT count(*) FROM UploadModel"), "1\n");
    EXPECT_FALSE(UploadModelDAL().dicWithKey("other"));
}

TEST_F(UploadRecordsTest, AnEmptyHashRunsNoStatementAndFailuresAreErrors) {
    // A database that cannot open: any statement would fail.
    db::DefaultDatabase::setDefaultConfiguration({dir / "missing" / "folder" / "x.realm", 2, {}});
    const auto empty = UploadModelDAL().query("");
    ASSERT_TRUE(empty) << "no statement ran, so nothing failed";
    EXPECT_FALSE(empty.value());
    EXPECT_FALSE(UploadModelBLL().dicWithKey(""));
    EXPECT_TRUE(db::succeeded(UploadModelBLL().remove("")));

    // The same calls with a real hash do fail, which proves that the database is unusable and that
    // the empty hash never reached it.
    EXPECT_FALSE(UploadModelDAL().query("hash"));
    // dicWithKey gives nothing both for a failure and for an unknown hash; a caller that must tell
    // them apart needs query().
    EXPECT_FALSE(UploadModelBLL().dicWithKey("hash"));
    EXPECT_FALSE(db::succeeded(UploadModelBLL().setDic(uploadRecord("u", "h", "g"), "hash")));
    EXPECT_FALSE(db::succeeded(UploadModelBLL().remove("hash")));

    useDatabase(std::chrono::seconds(10));
    // Writing under an empty hash is an error even with a working database, although reading or
    // removing one is not.
    EXPECT_FALSE(db::succeeded(UploadModelBLL().setDic(uploadRecord("u", "h", "g"), "")));
    // An unknown hash is no failure, so this shows that the database opens and that the refusal
    // above was due to the empty hash.
    ASSERT_TRUE(UploadModelDAL().query("any"));
    EXPECT_EQ(test::sqliteShell(file, "SELECT count(*) FROM UploadModel"), "0\n");
}

// The upload queue and the sessions' callback queues write at once.
TEST_F(UploadRecordsTest, ThreadsWritingOneHashLeaveOneRecord) {
    // Atomic because three writers count at once; the check itself waits until they have been
    // joined.
    std::atomic<int> failures{0};
    auto writer = [&failures](const std::string& prefix) {
        for (int i = 0; i < 30; ++i) {
            // The same text goes into all three values, so a row mixed from two writers would have
            // an id that differs from its address.
            const std::string n = prefix + std::to_string(i);
            if (!db::succeeded(UploadModelBLL().setDic(uploadRecord(n, n, n), "shared"))) ++failures;
            // No thread removes the record, so a read after a thread's own write must find one,
            // whoever wrote last.
            if (!UploadModelBLL().dicWithKey("shared")) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (const char* prefix : {"a", "b", "c"}) threads.emplace_back(writer, prefix);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    const std::string row = test::sqliteShell(file, "SELECT count(*), uploadID = uploadURL FROM UploadModel");
    EXPECT_EQ(row, "1|1\n") << "one record, written whole by one writer";
}

TEST_F(UploadRecordsTest, NoSecretReachesTheLog) {
    test::CapturedLog log;
    ASSERT_TRUE(log.opened());
    ASSERT_TRUE(db::succeeded(UploadModelBLL().setDic(uploadRecord("u-77", "secret-host", "secret-grant"), "h")));
    EXPECT_TRUE(UploadModelBLL().dicWithKey("h"));

    // Requests that answer, fail and are refused, with the token and the
    // authorisation in them.
    test::CloudUploadServer server;
    const test::ScopedCloudAddresses addresses(server.url("/auth"), server.url("/init"));
    // One request loses its connection and the other is refused with an error code, so both ways
    // of failing get their chance to log what they were sent.
    server.setScripts(plat::Value{{"/auth", plat::Value{{"drop", true}}},
                                  {"/init", plat::Value{{"status", 0}, {"error_code", 10000}}}});
    test::Completions<std::string> auth;
    ZQMusicCloudUploadBLL().requestAuthorizationForUploadWithFilename("h", "42", "secret-token", auth.handler());
    test::Completions<ZQMusicCloudUploadInitEntity> init;
    ZQMusicCloudUploadBLL().uploadFileInitWithFilename("h", "mp3", "42", "secret-grant", init.handler());
    EXPECT_TRUE(auth.first().error);
    EXPECT_TRUE(init.first().error);

    const std::string text = log.text();
    // Finding the upload id proves that the capture works; without it, the next check would also
    // pass on an empty log.
    EXPECT_NE(text.find("model.uploadID:u-77"), std::string::npos) << text;
    // The address, the authorization and the token all begin with "secret", so one search covers
    // them.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

}  // namespace
