/*
 * Checks the SQLite binding: values survive a bind, a store and a read unchanged, failures come
 * back as result values with SQLite's codes, and write transactions hold their lock and roll back
 * as they should. The fixture opens a fresh database file with a table of one untyped column, so
 * SQLite keeps a value in the storage class it was bound with. Since the read-back helper takes
 * the first row it finds, a test has to empty the table between two values.
 */
#include "SqliteTool.h"
#include "foundation/db/Connection.h"
#include "foundation/db/WriteTransaction.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// SQLite's primary result codes, as the binding hands them on.
constexpr int kError = 1;
constexpr int kBusy = 5;
constexpr int kCantOpen = 14;
constexpr int kConstraint = 19;
constexpr int kRange = 25;

class DbBindingTest : public testing::Test {
protected:
    void SetUp() override {
        auto opened = db::Connection::open(file);
        ASSERT_TRUE(opened) << opened.error().message;
        // Kept in an optional because a connection exists only after the open has succeeded.
        connection.emplace(std::move(opened.value()));
        ASSERT_TRUE(db::succeeded(connection->exec("CREATE TABLE t (v)")));
    }

    // Stores one bound value and reads it back with the same statement kind.
    db::Statement roundTrip(const std::function<db::DbStatus(db::Statement&)>& bind) {
        auto insert = connection->prepare("INSERT INTO t (v) VALUES (?1)");
        EXPECT_TRUE(insert);
        EXPECT_TRUE(db::succeeded(bind(insert.value())));
        EXPECT_TRUE(db::succeeded(insert.value().run()));
        // There is no WHERE clause, so the row just inserted must be the only one. Column 1 gives
        // the storage class, such as "text" or "real".
        auto select = connection->prepare("SELECT v, typeof(v) FROM t");
        EXPECT_TRUE(select);
        auto row = select.value().step();
        // The first half rules out an error, the second says that there is a row.
        EXPECT_TRUE(row && row.value());
        // The statement is handed back still standing on its row, so the caller can read the
        // columns.
        return std::move(select.value());
    }

    // Members are destroyed in reverse order, so the connection closes before the folder with its
    // file goes.
    test::TempDir dir;
    const std::filesystem::path file = dir / "binding.db";
    std::optional<db::Connection> connection;
};

TEST_F(DbBindingTest, TextKeepsEveryByte) {
    // The s suffix keeps the bytes after the NUL, which a plain literal turned into a string would
    // lose. The fifth text is 1,048,576 bytes long.
    const std::vector<std::string> texts = {
        "", "plain", "with\0nul"s, "\xff\xfe invalid \xc3", std::string(1 << 20, 'x'), "'; DROP TABLE t; --"};
    for (const auto& text : texts) {
        ASSERT_TRUE(db::succeeded(connection->exec("DELETE FROM t")));
        auto row = roundTrip([&](auto& s) { return s.bindText(1, text); });
        EXPECT_EQ(row.columnText(0), text) << "length " << text.size();
        EXPECT_EQ(row.columnText(1), "text");
    }
}

TEST_F(DbBindingTest, NumbersBlobsAndNull) {
    auto integer = roundTrip([](auto& s) { return s.bindInt64(1, std::numeric_limits<std::int64_t>::min()); });
    EXPECT_EQ(integer.columnInt64(0), std::numeric_limits<std::int64_t>::min());
    ASSERT_TRUE(db::succeeded(connection->exec("DELETE FROM t")));
    auto real = roundTrip([](auto& s) { return s.bindDouble(1, 0.1); });
    // Exact comparison is right here: SQLite stores a real as the same 8-byte double.
    EXPECT_EQ(real.columnDouble(0), 0.1);
    EXPECT_EQ(real.columnText(1), "real");
    ASSERT_TRUE(db::succeeded(connection->exec("DELETE FROM t")));
    // Zero bytes at both ends would expose a length taken from a terminator.
    const std::vector<std::uint8_t> bytes = {0, 1, 0xff, 0};
    auto blob = roundTrip([&](auto& s) { return s.bindBlob(1, bytes); });
    EXPECT_EQ(blob.columnBlob(0), bytes);
    ASSERT_TRUE(db::succeeded(connection->exec("DELETE FROM t")));
    auto null = roundTrip([](auto& s) { return s.bindNull(1); });
    EXPECT_TRUE(null.columnIsNull(0));
    // A null read as text gives an empty string, so columnIsNull is needed to tell the two apart.
    EXPECT_EQ(null.columnText(0), "");
}

TEST_F(DbBindingTest, ErrorsComeBackAsValuesWithSqlitesCode) {
    auto bad = connection->prepare("SELEKT 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, kError);
    EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos) << bad.error().message;

    auto statement = connection->prepare("SELECT ?1");
    ASSERT_TRUE(statement);
    // The statement has one parameter, so index 5 lies outside its range.
    const auto outOfRange = statement.value().bindInt64(5, 1);
    ASSERT_FALSE(db::succeeded(outOfRange));
    EXPECT_EQ(db::errorOf(outOfRange).code, kRange);

    ASSERT_TRUE(db::succeeded(connection->exec("CREATE TABLE u (k TEXT PRIMARY KEY NOT NULL)")));
    auto insert = connection->prepare("INSERT INTO u (k) VALUES (?1)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(db::succeeded(insert.value().bindText(1, "a")));
    ASSERT_TRUE(db::succeeded(insert.value().run()));
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    insert.value().reset();
    ASSERT_TRUE(db::succeeded(insert.value().bindText(1, "a")));
    const auto duplicate = insert.value().run();
    ASSERT_FALSE(db::succeeded(duplicate));
    // An extended code carries the primary code in its low byte: a primary key conflict is 1555,
    // or 0x613, and the mask leaves 0x13, which is 19.
    EXPECT_EQ(db::errorOf(duplicate).code & 0xff, kConstraint);

    // SQLite creates a missing file but not the folders above it.
    const auto unopenable = db::Connection::open(dir / "missing" / "folder" / "x.db");
    ASSERT_FALSE(unopenable);
    EXPECT_EQ(unopenable.error().code & 0xff, kCantOpen);
}

TEST_F(DbBindingTest, TransactionRollsBackUnlessCommitted) {
    {
        // Leaving the block destroys the transaction without a commit, which has to undo the
        // insert.
        auto transaction = db::WriteTransaction::begin(*connection);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(db::succeeded(connection->exec("INSERT INTO t (v) VALUES ('dropped')")));
    }
    {
        auto transaction = db::WriteTransaction::begin(*connection);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(db::succeeded(connection->exec("INSERT INTO t (v) VALUES ('kept')")));
        ASSERT_TRUE(db::succeeded(transaction.value().commit()));
    }
    EXPECT_EQ(test::sqliteShell(file, "SELECT v FROM t"), "kept\n");
}

TEST_F(DbBindingTest, ASecondWriterWaitsOutTheBusyTimeout) {
    auto other = db::Connection::open(file);
    ASSERT_TRUE(other);
    auto held = db::WriteTransaction::begin(*connection);
    ASSERT_TRUE(held);
    // With a timeout of zero the wait is over at once, so the test does not have to sit through
    // the normal one.
    ASSERT_TRUE(db::succeeded(other.value().setBusyTimeout(std::chrono::milliseconds(0))));
    // The first transaction has written nothing yet, so the refusal shows that begin itself takes
    // the write lock instead of leaving that to the first write.
    const auto busy = db::WriteTransaction::begin(other.value());
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().code & 0xff, kBusy);
}

}  // namespace
