/*
 * Exercises the stored song records: a song with its ordered singers, each with ordered picture
 * addresses. Songs are saved through SongDAL or SongBLL, read back by hash, and in places compared
 * with the raw tables through the sqlite shell, so that a mistake shared by writing and reading
 * would still show. Updating and deleting take a song that was read back, since that one carries
 * its row id. SongBLL's query adds an age limit of a week, which a manual clock tests to the
 * second. The last test covers the conversion between addresses and SongURL and needs no database.
 */
#include "LibraryFixture.h"
#include "foundation/records/SqliteTool.h"
#include "library/db/SongBLL.h"
#include "library/db/SongDAL.h"
#include "library/db/SongURLConversion.h"
#include "platform/runloop/Clock.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using SongRecordsTest = test::LibraryDatabaseFixture;

// Row id 0 marks a song not yet stored. The time is taken from the platform clock, so under a
// manual clock the record ages as that clock is advanced.
Song songOf(std::string hash, std::vector<Singer> singers) {
    return {0, std::move(hash), plat::wallClockNow(), std::move(singers)};
}

Singer singerOf(std::string id, std::vector<std::string> urls) { return {0, std::move(id), URLsParseToSongURL(urls)}; }

// Keeps two outcomes apart: a failed query is reported as a test failure, while a query that finds
// no record quietly gives nullopt.
std::optional<Song> storedSong(const std::string& hash) {
    auto song = SongDAL().query(hash);
    EXPECT_TRUE(song) << song.error().message;
    return song ? song.value() : std::nullopt;
}

std::vector<std::string> urlsOf(const Singer& singer) {
    std::vector<std::string> urls;
    for (const auto& url : singer.urls) urls.push_back(url.url);
    return urls;
}

TEST_F(SongRecordsTest, ASavedSongComesBackWithItsListsInSavedOrderAndRowIds) {
    // Neither name nor address order is sorted, so only the order columns keep it.
    ASSERT_TRUE(
        db::succeeded(SongDAL().saveWithSong(songOf("h1", {singerOf("s9", {"http://p/3.jpg", "http://p/1.jpg"}),
                                                           singerOf("s1", {}), singerOf("s5", {"http://p/2.jpg"})}))));

    const auto song = storedSong("h1");
    ASSERT_TRUE(song);
    EXPECT_NE(song->rowId, 0);
    EXPECT_TRUE(song->isValid());
    ASSERT_EQ(song->singers.size(), 3u);
    EXPECT_EQ(song->singers[0].singerID, "s9");
    EXPECT_EQ(urlsOf(song->singers[0]), (std::vector<std::string>{"http://p/3.jpg", "http://p/1.jpg"}));
    EXPECT_TRUE(song->singers[1].urls.empty());
    EXPECT_EQ(song->singers[2].singerID, "s5");
    EXPECT_NE(song->singers[2].rowId, 0);
    EXPECT_NE(song->singers[2].urls[0].rowId, 0);
    EXPECT_FALSE(song->singers[2].urls[0].hidden);

    // Positions count from 0 in saving order. For addresses they start again with each singer, so
    // 3.jpg and 1.jpg of s9 have 0 and 1, and 2.jpg of s5 has 0 again.
    EXPECT_EQ(test::sqliteShell(file, "SELECT singerID, position FROM Singer ORDER BY position"), "s9|0\ns1|1\ns5|2\n");
    EXPECT_EQ(test::sqliteShell(file, "SELECT url, position FROM SongURL ORDER BY singer, position"),
              "http://p/3.jpg|0\nhttp://p/1.jpg|1\nhttp://p/2.jpg|0\n");
    EXPECT_EQ(test::sqliteShell(file, "SELECT sql FROM sqlite_schema WHERE name = 'Song_songhash'"),
              "CREATE INDEX Song_songhash ON Song (songhash)\n");
}

// The second save reports success yet changes nothing. Counting singers as well shows that no
// stray row of "second" was left behind.
TEST_F(SongRecordsTest, SavingASecondRecordOfTheSameHashKeepsTheFirst) {
    ASSERT_TRUE(db::succeeded(SongDAL().saveWithSong(songOf("h", {singerOf("first", {"http://a"})}))));
    ASSERT_TRUE(db::succeeded(SongDAL().saveWithSong(songOf("h", {singerOf("second", {"http://b"})}))));
    EXPECT_EQ(test::sqliteShell(file, "SELECT count(*) FROM Song; SELECT count(*) FROM Singer"), "1\n1\n");
    EXPECT_EQ(storedSong("h")->singers.at(0).singerID, "first");
}

// The empty hash is an ordinary key: it finds nothing until a song is saved under it, and then
// finds that song.
TEST_F(SongRecordsTest, AnUnknownHashFindsNothingAndTheEmptyHashIsSearchedAsSuch) {
    EXPECT_FALSE(storedSong("unknown"));
    EXPECT_FALSE(storedSong(""));
    ASSERT_TRUE(db::succeeded(SongDAL().saveWithSong(songOf("", {}))));
    const auto song = storedSong("");
    ASSERT_TRUE(song);
    EXPECT_TRUE(song->singers.empty());
}

TEST_F(SongRecordsTest, UpdateHidesOnlyWhereSingerAndAddressBothMatch) {
    ASSERT_TRUE(db::succeeded(
        SongDAL().saveWithSong(songOf("h", {singerOf("a", {"http://x", "http://y"}), singerOf("b", {"http://x"})}))));
    // Read back from the database because an update needs the stored row id, which a freshly built
    // song lacks.
    const auto song = storedSong("h");
    ASSERT_TRUE(song);

    ASSERT_TRUE(db::succeeded(
        SongBLL().updateWithSong(*song, {
                                            {"a", "http://y", true},        // both match
                                            {"a", "http://nowhere", true},  // singer matches, address does not
                                            {"c", "http://x", true},        // address matches, singer does not
                                        })));
    // One digit per address in stored order, here a/x, a/y, b/x; "010" thus means that only a/y is
    // hidden.
    auto hidden = [](const Song& s) {
        std::string flags;
        for (const auto& singer : s.singers)
            for (const auto& url : singer.urls) flags += url.hidden ? '1' : '0';
        return flags;
    };
    EXPECT_EQ(hidden(*storedSong("h")), "010");

    // The flag works both ways: a/y is shown again and b/x hidden in one call, turning "010" into
    // "001".
    ASSERT_TRUE(db::succeeded(SongBLL().updateWithSong(*song, {{"a", "http://y", false}, {"b", "http://x", true}})));
    EXPECT_EQ(hidden(*storedSong("h")), "001");

    // A record that was never saved has nothing to update.
    EXPECT_FALSE(db::succeeded(SongBLL().updateWithSong(songOf("h", {}), {{"b", "http://x", false}})));
    // The refused update asked to show b/x, so a last digit still at 1 proves that nothing was
    // written, although the hash "h" does exist.
    EXPECT_EQ(hidden(*storedSong("h")), "001");
}

TEST_F(SongRecordsTest, DeleteRemovesTheSongWithItsListsAndNothingElse) {
    ASSERT_TRUE(db::succeeded(SongDAL().saveWithSong(songOf("gone", {singerOf("a", {"http://1", "http://2"})}))));
    ASSERT_TRUE(db::succeeded(SongDAL().saveWithSong(songOf("kept", {singerOf("b", {"http://3"})}))));
    ASSERT_TRUE(db::succeeded(SongDAL().deleteSong(*storedSong("gone"))));
    EXPECT_FALSE(storedSong("gone"));
    EXPECT_EQ(
        test::sqliteShell(file, "SELECT songhash FROM Song; SELECT singerID FROM Singer; SELECT url FROM SongURL"),
        "kept\nb\nhttp://3\n");
}

// The limit is 7 * 86400 = 604800 seconds, and a record of exactly that age already counts as
// outdated; at 604799 it is still handed over.
TEST_F(SongRecordsTest, TheQueryHandsOverARecordUntilItIsAWeekOldThenDeletesIt) {
    struct Case {
        const char* hash;
        double age;
        bool answered;
    };
    const Case cases[] = {
        {"six-days", 6 * 86400.0, true},
        {"a-second-short", 604799.0, true},
        {"seven-days", 604800.0, false},
        {"eight-days", 8 * 86400.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hash);
        // Made before the save, so that the record's time and the later query read the same manual
        // clock. Each case has its own clock and its own hash, so no earlier record gets in the
        // way.
        test::ManualClockScope clock;
        ASSERT_TRUE(db::succeeded(SongBLL().saveWithSong(songOf(c.hash, {singerOf("s", {"http://a"})}))));
        clock.advance(c.age);

        bool called = false;
        std::optional<Song> answered;
        // The handler is called for an outdated record too, with an empty optional. Capturing
        // locals by reference is fine because it runs before the query returns.
        SongBLL().querySongWithHash(c.hash, [&](std::optional<Song> song) {
            called = true;
            answered = std::move(song);
        });
        EXPECT_TRUE(called) << "the handler runs before the query returns";
        EXPECT_EQ(answered.has_value(), c.answered);
        // Looked up through the DAL, which has no age limit, so a missing record was really
        // deleted and not merely withheld.
        EXPECT_EQ(storedSong(c.hash).has_value(), c.answered) << "an outdated record is deleted";
    }
    // The DAL's own query answers whatever is stored, however old.
    ASSERT_TRUE(
        db::succeeded(SongBLL().saveWithSong({0, "old", plat::wallClockNow() - std::chrono::hours(24 * 30), {}})));
    std::optional<Song> old;
    SongDAL().querySongWithHash("old", [&](std::optional<Song> song) { old = std::move(song); });
    EXPECT_TRUE(old);
}

TEST(SongURLConversion, AddressesThatAreNoURLAreLeftOutAndNewOnesAreNotHidden) {
    // Being hidden does not exclude an address: a.jpg is hidden and still returned. What drops out
    // is text that does not form a URL, including the empty string and a host with a space.
    const std::vector<SongURL> stored{{1, "http://img/a.jpg", true},
                                      {2, "not a url", false},
                                      {3, "", false},
                                      {4, "https://img/b.jpg?x=1", false},
                                      {5, "http://bad host/", false}};
    EXPECT_EQ(songURLParseToURL(stored), (std::vector<std::string>{"http://img/a.jpg", "https://img/b.jpg?x=1"}));

    const auto made = URLsParseToSongURL({"http://img/c.jpg", "http://img/d.jpg"});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].url, "http://img/d.jpg");
    EXPECT_FALSE(made[0].hidden);
    EXPECT_EQ(made[0].rowId, 0);
}

}  // namespace
