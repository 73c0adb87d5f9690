/*
 * Tests the cover, photo and avatar lookups in two layers. The first tests hand ready-made replies
 * to the functions that read them; the fixture then runs the lookup classes against a local
 * server, with the search addresses pointed at it. A test sets the server's script first, starts
 * the lookup with a handler from LookupCalls and waits in one(), which runs the main loop until
 * the completion has come. After that it can examine the requests the server logged and the rows
 * in the database.
 */
#include "CloudLookupServer.h"
#include "LibraryFixture.h"

#include "foundation/identity/ApplicationInfo.h"
#include "foundation/records/SqliteTool.h"
#include "library/db/SongBLL.h"
#include "library/lookup/AlbumBLL.h"
#include "library/lookup/AvatarBLL.h"
#include "library/lookup/LookupReplies.h"
#include "library/lookup/PortraitBLL.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "support/RecordedCalls.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

plat::Value lookupReply(plat::Array data) { return plat::Value{{"status", 1}, {"data", std::move(data)}}; }

TEST(CoverAddress, TemplateAndSizeCases) {
    // The placeholder stands twice, so a reader that replaced just the first one would be caught.
    const plat::Value cover{{"sizable_cover", "http://img/{size}/a_{size}.jpg"}};
    const struct {
        const char* name;
        plat::Value reply;
        std::int64_t size;
        std::optional<std::string> url;
    } cases[] = {
        {"size 480", lookupReply({cover}), 480, "http://img/480/a_480.jpg"},
        {"negative size", lookupReply({cover}), -1, "http://img/100/a_100.jpg"},
        {"nested lists", lookupReply({plat::Value(plat::Array{plat::Value(plat::Array{cover})})}), 100,
         "http://img/100/a_100.jpg"},
        {"first record with a template",
         lookupReply({plat::Value{{"album", "x"}}, plat::Array{}, cover, plat::Value{{"sizable_cover", "other"}}}), 7,
         "http://img/7/a_7.jpg"},
        {"no template", lookupReply({plat::Value{{"album", "x"}}}), 100, std::nullopt},
        {"data not a list", plat::Value{{"data", cover}}, 100, std::nullopt},
        {"not a dictionary", plat::Array{cover}, 100, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(coverURLFromReply(c.reply, c.size), c.url) << c.name;
}

TEST(PhotoAddress, NamesThatLeaveTheBaseHostAreSkipped) {
    const struct {
        const char* base;
        const char* filename;
        std::optional<std::string> url;
    } cases[] = {
        {"http://img.host/portrait/", "a/b.jpg", "http://img.host/portrait/a/b.jpg"},
        {"http://img.host", "/a.jpg", "http://img.host/a.jpg"},
        {"http://img.host", "@evil.example/x", std::nullopt},
        {"http://img.host", ".evil.example/x", std::nullopt},
        {"http://img.host/", "//x", std::nullopt},
        {"", "a.jpg", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(photoURL(c.base, c.filename), c.url) << c.base << " + " << c.filename;
}

TEST(AvatarAddress, NeedsTheFirstRecordOfTheFirstList) {
    const plat::Value avatar{{"sizable_avatar", "http://img/{size}.jpg"}};
    EXPECT_EQ(avatarURLFromReply(lookupReply({plat::Value(plat::Array{avatar})})), "http://img/100.jpg");
    // The record lies directly in the data list here. The cover reader accepts that shape, the
    // avatar reader needs one more list around it.
    EXPECT_EQ(avatarURLFromReply(lookupReply({avatar})), std::nullopt);
    EXPECT_EQ(avatarURLFromReply(lookupReply({plat::Value(plat::Array{})})), std::nullopt);
    EXPECT_EQ(avatarURLFromReply(lookupReply({plat::Value(plat::Array{plat::Value{{"sizable_avatar", 3}}})})),
              std::nullopt);
}

// The album and avatar completions run on the requester's queue, the photo
// completions on the main queue: the calls are kept under a lock.
template <class Result>
class LookupCalls {
public:
    struct Call {
        Result result;
        std::optional<plat::Error> error;
        // Kept so that tests can check on which thread the completion ran.
        std::thread::id thread;
    };

    auto handler() const {
        // The handler holds the shared pointer by value, so a completion that comes after this
        // object is gone still has a place to write to.
        return [calls = calls_](const Result& result, const std::optional<plat::Error>& error) {
            calls->add({result, error, std::this_thread::get_id()});
        };
    }
    // The one call, waited for on the main loop (whose tasks the
    // completions may be).
    Call one() const {
        auto& loop = plat::RunLoop::main();
        EXPECT_TRUE(loop.runUntil([&] { return calls_->size() > 0; }, test::scaled(30s))) << "no completion";
        // Runs the loop for another 100 ms, as the condition is never true; a second completion
        // arriving in that time makes the count below fail.
        loop.runUntil([] { return false; }, 100ms);
        const auto all = calls_->snapshot();
        EXPECT_EQ(all.size(), 1u);
        // With no call at all an empty one is returned, so the test goes on to fail its
        // expectations instead of reading from an empty list.
        return all.empty() ? Call{} : all.front();
    }

private:
    std::shared_ptr<test::RecordedCalls<Call>> calls_ = std::make_shared<test::RecordedCalls<Call>>();
};

class CloudLookupTest : public test::LibraryDatabaseFixture {
protected:
    // One hash per line, so a single stored song reads "H2\n" and an empty table gives an empty
    // string.
    std::string songs() const { return test::sqliteShell(file, "SELECT songhash FROM Song"); }

    // Declared before the configuration, which needs the server's port for its addresses.
    test::CloudLookupServer server;
    // The album option holds two addresses joined by "|", and the cover request arrives at the
    // first. The portrait address is a prefix to which the lookups add "/audio" or "/author".
    // Photo names from a reply are appended to the last address.
    const test::ScopedDownloadConfig config{{{"NetworkOptionSearchAlbum", server.url("/album") + "|http://unused/"},
                                             {"NetworkOptionSearchPortrait", server.url("/portrait")},
                                             {"NetworkOptionDownloadPortrait", "http://img.host"}}};
};

TEST_F(CloudLookupTest, AlbumRequestCarriesTheSignedRecordAndFindsTheCover) {
    server.setScripts(plat::Value{{"/album", plat::Value{{"json", lookupReply({plat::Value(plat::Array{plat::Value{
                                                                      {"sizable_cover", "http://c/{size}"}}})})}}}});
    const LookupCalls<std::optional<std::string>> calls;
    AlbumBLL().getAlbumWithSongHash("ABC", std::nullopt, std::nullopt, 480, calls.handler());
    const auto call = calls.one();
    EXPECT_EQ(call.result, "http://c/480");
    EXPECT_FALSE(call.error);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = plat::json::parse(requests[0]["body"].toString()).value_or(plat::Value());
    EXPECT_EQ(body["appid"], plat::Value(1155));
    EXPECT_EQ(body["clientver"], plat::Value(ApplicationInfo::appVersion()));
    EXPECT_EQ(body["mid"].toString(), ApplicationInfo::machineID());
    EXPECT_EQ(body["appkey"].toString(), ApplicationInfo::appKey());
    ASSERT_TRUE(body["clienttime"].isInteger());
    // The expected key is computed from the time that the request itself carries, so the check
    // does not depend on when the test runs.
    EXPECT_EQ(body["key"].toString(), ApplicationInfo::getAppValidationKey(body["clienttime"].toInt()));
    EXPECT_EQ(body["type"], plat::Value("3"));
    // The two ids passed as nullopt are still sent, one as the number 0 and the other as empty
    // text, and the hash keeps its upper case.
    EXPECT_EQ(body["data"],
              plat::Value(plat::Array{plat::Value{{"audio_id", 0}, {"hash", "ABC"}, {"album_audio_id", ""}}}));
}

TEST_F(CloudLookupTest, AlbumWithoutAnAnswerCompletesWithAnError) {
    // An error status, a drop and a reply that is not JSON must look the same to the caller: one
    // completion, with an error and without an address.
    for (const auto& script :
         {plat::Value{{"status", 404}}, plat::Value{{"drop", true}}, plat::Value{{"text", "not json"}}}) {
        SCOPED_TRACE(plat::json::serialize(script));
        server.setScripts(plat::Value{{"/album", script}});
        const LookupCalls<std::optional<std::string>> calls;
        AlbumBLL().getAlbumWithSongHash("ABC", 12, "77", calls.handler());
        const auto call = calls.one();
        EXPECT_FALSE(call.result);
        EXPECT_TRUE(call.error);
    }
}

TEST_F(CloudLookupTest, StoredSongCompletesBeforeTheCallReturns) {
    Song song;
    song.songhash = "H1";
    // A record six days old is still answered from the database, without a request.
    song.date = plat::wallClockNow() - std::chrono::hours(24 * 6);
    song.singers = {Singer{0, "s1", {SongURL::initWithString("http://img.host/a.jpg")}}};
    ASSERT_TRUE(db::succeeded(SongBLL().saveWithSong(song)));

    bool called = false;
    // The handler may capture the local flag by reference because it runs before the call returns;
    // the flag is checked below without running the loop. An ASSERT inside it leaves the handler
    // and not the test.
    PortraitBLL().getPortraitsWithSongHashes("H1", "Singer", [&](const auto& found, const auto& error) {
        called = true;
        ASSERT_TRUE(found);
        EXPECT_EQ(found->singers.at(0).urls.at(0).url, "http://img.host/a.jpg");
        EXPECT_FALSE(error);
    });
    EXPECT_TRUE(called);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CloudLookupTest, PhotosByHashAreSavedAndCompletedOnTheMainQueue) {
    // Two singers, the first with three photo names: "/x/1.jpg" is usable, the empty one and the
    // one starting with "@" are dropped. The second singer has no photos but is stored all the
    // same.
    const plat::Value singers = plat::Array{
        plat::Value{
            {"author_id", 9},
            {"imgs", plat::Value{{"3", plat::Array{plat::Value{{"filename", "/x/1.jpg"}}, plat::Value{{"filename", ""}},
                                                   plat::Value{{"filename", "@evil.example/2.jpg"}}}}}}},
        plat::Value{{"author_id", "s2"}, {"imgs", plat::Value{{"3", plat::Array{}}}}},
    };
    server.setScripts(plat::Value{{"/portrait/audio", plat::Value{{"json", lookupReply({singers})}}}});
    const LookupCalls<std::optional<Song>> calls;
    PortraitBLL().getPortraitsWithSongHashes("H2", std::nullopt, calls.handler());
    const auto call = calls.one();
    // The test runs on the main thread, so an equal id shows that the completion came through the
    // main queue.
    EXPECT_EQ(call.thread, std::this_thread::get_id());
    ASSERT_TRUE(call.result);
    EXPECT_NE(call.result->rowId, 0) << "the stored record is handed over";
    EXPECT_EQ(call.result->songhash, "H2");

    EXPECT_EQ(songs(), "H2\n");
    // The numeric author id 9 is stored and read back as "9", and the position column keeps the
    // order of the reply.
    EXPECT_EQ(test::sqliteShell(file, "SELECT singerID FROM Singer ORDER BY position"), "9\ns2\n");
    EXPECT_EQ(test::sqliteShell(file, "SELECT url FROM SongURL"), "http://img.host/x/1.jpg\n");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = plat::json::parse(requests[0]["body"].toString()).value_or(plat::Value());
    // The missing singer name is sent as an empty filename, and the audio id is empty text here,
    // not the 0 of the album request.
    EXPECT_EQ(body["data"], plat::Value(plat::Array{plat::Value{{"audio_id", ""}, {"filename", ""}, {"hash", "H2"}}}));
}

TEST_F(CloudLookupTest, LookupsThatStoreNothing) {
    const plat::Value oneSinger = plat::Array{plat::Value{{"author_id", "s1"}}};
    const struct {
        const char* name;
        const char* hash;
        const char* path;
        plat::Value script;
        // Whether the completion carries a song; in none of the cases may one reach the database.
        bool song;
    } cases[] = {
        {"empty singer list", "H3", "/portrait/audio", plat::Value{{"json", lookupReply({plat::Value(plat::Array{})})}},
         false},
        {"failed request", "H4", "/portrait/audio", plat::Value{{"status", 404}}, false},
        {"by singer", "", "/portrait/author", plat::Value{{"json", lookupReply({oneSinger})}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setScripts(plat::Value{{c.path, c.script}});
        const LookupCalls<std::optional<Song>> calls;
        // An empty hash turns the lookup into a search by singer, which uses the other path. Its
        // result is handed over but not saved.
        PortraitBLL().getPortraitsWithSongHashes(c.hash, "歌手", calls.handler());
        const auto call = calls.one();
        EXPECT_EQ(call.thread, std::this_thread::get_id());
        EXPECT_EQ(call.result.has_value(), c.song);
        EXPECT_EQ(songs(), "");
    }
    const auto requests = server.requests();
    // One request per case, so index 2 below is the search by singer.
    ASSERT_EQ(requests.size(), 3u);
    const auto body = plat::json::parse(requests[2]["body"].toString()).value_or(plat::Value());
    EXPECT_EQ(body["data"], plat::Value(plat::Array{plat::Value{{"author_id", ""}, {"author_name", "歌手"}}}));
}

TEST_F(CloudLookupTest, NeitherHashNorSingerDoesNothing) {
    bool called = false;
    PortraitBLL().getPortraitsWithSongHashes("", "", [&](const auto&, const auto&) { called = true; });
    // The condition is never true, so the loop runs for the full 200 ms and gives a late
    // completion or request the time to show up.
    plat::RunLoop::main().runUntil([] { return false; }, 200ms);
    EXPECT_FALSE(called);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CloudLookupTest, AvatarComesFromTheSearchBySinger) {
    server.setScripts(
        plat::Value{{"/portrait/author", plat::Value{{"json", lookupReply({plat::Value(plat::Array{plat::Value{
                                                                  {"sizable_avatar", "http://a/{size}.jpg"}}})})}}}});
    const LookupCalls<std::optional<std::string>> calls;
    AvatarBLL().getAvatarWithSingerName("歌手", "1", calls.handler());
    // The avatar is read from the same search by singer that the photos use, with {size} filled in
    // as 100.
    EXPECT_EQ(calls.one().result, "http://a/100.jpg");

    // The request itself succeeds but its list is empty, and that must still reach the caller as
    // an error.
    server.setScripts(plat::Value{{"/portrait/author", plat::Value{{"json", lookupReply({})}}}});
    const LookupCalls<std::optional<std::string>> missing;
    AvatarBLL().getAvatarWithSingerName("歌手", std::nullopt, missing.handler());
    const auto call = missing.one();
    EXPECT_FALSE(call.result);
    EXPECT_TRUE(call.error);
}

}  // namespace
