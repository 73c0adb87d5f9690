/*
 * Checks the key-value stores that sit on the default database: replacing, removing and clearing
 * rows, integers kept as text, awkward keys, concurrent use, and the announcement of a changed
 * lyric mode. The fixture registers the record kinds and points the database at a fresh file,
 * which the first store call then opens. The store objects are mostly made as temporaries, so what
 * one call leaves for the next lives in the database. Raw rows and the schema are read through the
 * SQLite shell helper, past the stores.
 */
#include "SqliteTool.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/records/KeyValueRecords.h"
#include "foundation/records/UserSetting.h"
#include "foundation/records/WebModelBLL.h"
#include "foundation/records/WebModelDAL.h"
#include "foundation/records/ZQUserDefault.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

class KeyValueStoresTest : public testing::Test {
protected:
    void SetUp() override {
        // The kinds are registered before any connection is opened, so their tables are there for
        // the first store call.
        KeyValueRecords::registerKinds();
        db::DefaultDatabase::setDefaultConfiguration({file, 2, {}});
    }

    // Gives one "key|value" line per row in key order, and an empty string for an empty table.
    std::string rows(const char* table) const {
        return test::sqliteShell(file, "SELECT key, value FROM "s + table + " ORDER BY key");
    }
    std::string schema() const { return test::sqliteShell(file, "SELECT sql FROM sqlite_schema ORDER BY name"); }

    test::TempDir dir;
    const std::filesystem::path file = dir / "plimo2.realm";
};

TEST_F(KeyValueStoresTest, SettingAKeyTwiceLeavesOneRowWithTheSecondValue) {
    WebModelDAL().setString("first", "k");
    WebModelDAL().setString("second", "k");
    // A single line means that the second write replaced the row instead of adding another.
    EXPECT_EQ(rows("WebModel"), "k|second\n");
    EXPECT_EQ(WebModelDAL().stringWithKey("k"), "second");
    const auto record = WebModelDAL().query("k");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->key, "k");
}

TEST_F(KeyValueStoresTest, MissingAndEmptyKeysAnswerNothingAndStoreNothing) {
    EXPECT_FALSE(WebModelDAL().query("missing"));
    EXPECT_FALSE(WebModelDAL().stringWithKey("missing"));
    // An empty key is ignored on writing, by both stores, and raises no error.
    WebModelDAL().setString("value", "");
    ZQUserDefault().setString("value", "");
    EXPECT_FALSE(WebModelDAL().query(""));
    EXPECT_EQ(rows("WebModel"), "");
    EXPECT_EQ(rows("UserDefalutModel"), "");

    WebModelDAL().setString("v", "present");
    // Removing a missing or empty key must leave the other rows alone; an empty key in particular
    // must not act as "all".
    WebModelDAL().remove("missing");
    WebModelDAL().remove("");
    EXPECT_EQ(rows("WebModel"), "present|v\n");
    WebModelDAL().remove("present");
    EXPECT_EQ(rows("WebModel"), "");
}

TEST_F(KeyValueStoresTest, IntegersAreDecimalTextAndMinusOneWhenUnset) {
    const ZQUserDefault store;
    // Since -1 also means "unset", a stored -1 cannot be told from a missing key.
    EXPECT_EQ(store.integerForKey("n"), -1);
    store.setInteger(0, "n");
    EXPECT_EQ(store.integerForKey("n"), 0);
    // This is -(2^53 + 1), which a double cannot hold, so a detour through floating point would
    // change the last digit.
    store.setInteger(-9007199254740993, "n");
    EXPECT_EQ(store.integerForKey("n"), -9007199254740993);
    EXPECT_EQ(rows("UserDefalutModel"), "n|-9007199254740993\n");
    store.setString("not a number", "n");
    // Text that is no number reads as 0, not as the -1 of a missing key.
    EXPECT_EQ(store.integerForKey("n"), 0);
}

TEST_F(KeyValueStoresTest, EachStoreSeesAndClearsOnlyItsOwnRows) {
    // A table that belongs to neither store stands in the file from the start, to show that clear
    // empties a store's own table and not the whole database.
    test::sqliteShell(file, "CREATE TABLE Other (x); INSERT INTO Other VALUES ('kept');");
    WebModelBLL().setString("page", "shared");
    ZQUserDefault().setString("native", "shared");
    EXPECT_EQ(WebModelBLL().stringWithKey("shared"), "page");
    EXPECT_EQ(ZQUserDefault().stringWithKey("shared"), "native");

    WebModelBLL().clear();
    EXPECT_EQ(rows("WebModel"), "");
    EXPECT_EQ(rows("UserDefalutModel"), "shared|native\n");
    EXPECT_EQ(test::sqliteShell(file, "SELECT x FROM Other"), "kept\n");

    WebModelBLL().setString("page", "shared");
    ZQUserDefault().clear();
    EXPECT_EQ(rows("UserDefalutModel"), "");
    EXPECT_EQ(rows("WebModel"), "shared|page\n");
    EXPECT_EQ(test::sqliteShell(file, "SELECT x FROM Other"), "kept\n");

    WebModelBLL().remove("shared");
    EXPECT_FALSE(WebModelBLL().stringWithKey("shared"));
}

TEST_F(KeyValueStoresTest, HostileKeysAndValuesRoundTripAndLeaveTheSchema) {
    // The first write opens the database and creates its tables, so the schema taken next is
    // complete.
    WebModelDAL().setString("seed", "seed");
    const auto before = schema();
    const std::vector<std::string> texts = {
        "'; DROP TABLE WebModel; --",
        "\"double\" and 'single' quotes",
        "embedded\0nul"s,
        "\xc3\x28 invalid \xff",
        "%s%n%d",
        std::string(1 << 20, 'v'),
    };
    for (const auto& text : texts) {
        // The text serves as key and as value, so both go through the same test.
        WebModelDAL().setString(text, text);
        EXPECT_EQ(WebModelDAL().stringWithKey(text), text) << "length " << text.size();
        ZQUserDefault().setString(text, text);
        EXPECT_EQ(ZQUserDefault().stringWithKey(text), text);
    }
    EXPECT_EQ(schema(), before);
    // Six texts and the seed make 7 rows, so no two keys were merged or cut down to the same text.
    EXPECT_EQ(test::sqliteShell(file, "SELECT count(*) FROM WebModel"), std::to_string(texts.size() + 1) + "\n");
    EXPECT_EQ(test::sqliteShell(file, "SELECT length(CAST(value AS BLOB)) FROM WebModel WHERE key = 'seed'"), "4\n");
    // The NUL byte is inside the stored key, not where it ends.
    EXPECT_EQ(test::sqliteShell(file, "SELECT hex(value) FROM WebModel WHERE hex(key) = '656D626564646564006E756C'"),
              "656D626564646564006E756C\n");
}

TEST_F(KeyValueStoresTest, BackgroundWritesAndMainThreadReadsNeverFailBusy) {
    constexpr int kWrites = 200;
    std::atomic<int> written{0};
    const auto queue = plat::DispatchQueue::global();
    for (int i = 0; i < kWrites; ++i) {
        // The counter is captured by reference, so the test must not end before all tasks have
        // counted; the loop below waits for that.
        queue->async([i, &written] {
            WebModelDAL().setString(std::to_string(i), "k" + std::to_string(i));
            // Counted after the write has returned, so 200 means that all write calls are over.
            ++written;
        });
    }
    int reads = 0;
    while (written.load() < kWrites) {
        // The answer is ignored because the key may not be written yet; the point is to read while
        // other threads write.
        WebModelDAL().stringWithKey("k0");
        ++reads;
    }
    // Every write landed: a busy failure would have left its key unset.
    for (int i = 0; i < kWrites; ++i)
        ASSERT_EQ(WebModelDAL().stringWithKey("k" + std::to_string(i)), std::to_string(i));
    EXPECT_GT(reads, 0);
}

TEST_F(KeyValueStoresTest, LyricDisplayModeIsAnnouncedAfterTheCallOnTheMainThread) {
    EXPECT_EQ(UserSetting::getLyricDisplayMode(), -1);
    std::vector<plat::Value> received;
    bool onMain = false;
    auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        kUserSettingLyricModeChangeNotification, [&](const plat::Notification& n) {
            received.push_back(n.userInfo);
            onMain = plat::RunLoop::isMainThread();
        });
    UserSetting::setLyricDisplayMode(2);
    // The new value is stored when the call returns, but the announcement waits for the main loop,
    // so observers do not run inside the setter.
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(UserSetting::getLyricDisplayMode(), 2);
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !received.empty(); }))
        << "no lyric mode notification within 5 s";
    EXPECT_EQ(received.front()["lyricType"], plat::Value(2));
    EXPECT_TRUE(onMain);
}

}  // namespace
