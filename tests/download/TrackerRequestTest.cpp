/*
 * Sends song, video and cloud requests from a real TrackerBLL to a stub server on loopback and
 * checks both ends: the query the stub logged and the one answer the completion got. A test first
 * sets the stub's script, then asks, then waits in only(), and reads the request log after that,
 * because the answer proves that the request was logged or was never sent. The signed-in user, the
 * resource folder and the log appender are shared by the process, so the tests set them up and
 * give them back around their own work.
 */
#include "TrackerFixture.h"

#include "foundation/LogHelper.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/log/LogAppender.h"
#include "foundation/user/UserManager.h"
#include "platform/net/UrlError.h"

#include "../foundation/LogFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using plat::Value;

// Holds `&`, `=`, `#` and a space, each of which would split, end or break the query if it went
// out unencoded.
constexpr const char* kTrackerToken = "t&k=1#x y";

// Keeps the order in which the dictionary gives its entries. The callers compare the whole list,
// so a missing, extra or moved parameter fails the test.
std::vector<std::string> namesOfRaw(const Value& request) {
    std::vector<std::string> names;
    for (const auto& entry : request["raw"].dictionary()) names.push_back(entry.first);
    return names;
}

// Takes the first value logged under the name. The fallback text tells a parameter that was not
// sent from one sent empty.
std::string decoded(const Value& request, const char* name) { return request["query"][name][0].toString("<absent>"); }

class TrackerRequestTest : public ::testing::Test {
protected:
    // The queries below expect these values back: 4242 as userid, 3 as vipType and the awkward
    // token as token.
    void SetUp() override { UserManager::shared().userChange(4242, true, 3, "phone", "acct", kTrackerToken, 0, 0, 0); }
    // The user manager is shared by the whole process, so without this later tests would still see
    // user 4242.
    void TearDown() override { UserManager::shared().userChange(0, false, 0, "", "", "", 0, 0, 0); }

    // A tracker whose three addresses point at the stub's paths.
    TrackerBLL tracker(int timeoutSeconds = TrackerBLL::kTimeoutSeconds) const {
        // The lookup captures the fixture, so a tracker must not outlive it. The tests mostly call
        // this for a temporary that dies at the end of its statement, while the answer comes later
        // on another thread; a request therefore must not need its TrackerBLL to live until then.
        return TrackerBLL(
            [this](std::string_view key) -> std::optional<std::vector<std::string>> {
                // Only the first address leads to the stub. A song request that went to the second
                // one would leave the request log empty.
                if (key == "NetworkOptionTracker")
                    return std::vector<std::string>{server_.url("/song"), "http://unused"};
                if (key == "NetworkOptionMVTracker") return std::vector<std::string>{server_.url("/mv")};
                if (key == "NetworkOptionMusicCloud_Tracker") return std::vector<std::string>{server_.url("/cloud")};
                return std::nullopt;
            },
            timeoutSeconds);
    }

    // Both sides work from the same fake salts: this member puts them in the bundle's plist for
    // the tracker, the server gets them as salts.json. That is what lets a test compare the key
    // that was sent with the one the stub worked out.
    test::ScopedTrackerSalts salts_;
    test::TrackerServer server_;
};

TEST_F(TrackerRequestTest, SongQueryIsSignedOverRawValuesAndEncodesEachOne) {
    // Status and size are given as text, so the test also covers reading numbers from strings:
    // "123456" must arrive as 123456.
    server_.setScripts(Value{{"/song", Value{{"json", Value{{"status", "1"},
                                                            {"url", plat::Array{"http://d/1.mp3", "http://d/2.mp3"}},
                                                            {"fileSize", "123456"}}}}}});
    test::TrackerCalls calls;
    // Both texts hold characters with a meaning in a query. They come back below as module and
    // album_id.
    const auto auth = std::make_shared<const ZQAuth>("list&page=2", std::optional<std::string>("77#a"), true, 0);
    tracker().request("0A1B2C3D", 3, auth, calls.handler());

    const test::TrackerCall call = calls.only();
    EXPECT_EQ(call.urls, (std::vector<std::string>{"http://d/1.mp3", "http://d/2.mp3"}));
    EXPECT_EQ(call.fileSize, 123456U);
    EXPECT_FALSE(call.error);
    // The completion runs on another thread than the caller's, so callers must be ready for that.
    EXPECT_FALSE(call.onAskingThread);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1U);
    const Value& request = requests[0];
    EXPECT_EQ(request["path"].toString(), "/song");
    EXPECT_EQ(namesOfRaw(request),
              (std::vector<std::string>{"cmd", "pid", "authType", "hash", "key", "behavior", "module", "appid", "mid",
                                        "userid", "token", "version", "vipType", "album_id"}));
    // The values are compared after decoding. The key is the one the stub worked out itself, which
    // shows that signing used the raw values and not their encoded form.
    const std::vector<std::pair<const char*, std::string>> expected{{"cmd", "26"},
                                                                    {"pid", "4"},
                                                                    {"authType", "1"},
                                                                    {"hash", "0A1B2C3D"},
                                                                    {"key", request["keys"]["song"].toString()},
                                                                    {"behavior", "download"},
                                                                    {"module", "list&page=2"},
                                                                    {"appid", "1155"},
                                                                    {"mid", ApplicationInfo::machineID()},
                                                                    {"userid", "4242"},
                                                                    {"token", kTrackerToken},
                                                                    {"version", ApplicationInfo::appVersionString()},
                                                                    {"vipType", "3"},
                                                                    {"album_id", "77#a"}};
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(decoded(request, name), value) << name;
        // The stub logs each value as it came and as it looks when quoted again. Equal texts mean
        // that the value was encoded once and completely; a bare `&` or `#` would differ.
        EXPECT_EQ(request["raw"][name].toString(), request["requoted"][name].toString()) << name << " not encoded";
    }
}

TEST_F(TrackerRequestTest, SongQueryChoosesCmdByQualityAndDefaultsWithoutRights) {
    // Only quality 1 gives cmd 22. Zero, the other listed values and the unlikely 42 all fall back
    // to 26, so an unknown quality still makes a usable query.
    for (const auto& [quality, cmd] : std::vector<std::pair<std::uint64_t, std::string>>{
             {0, "26"}, {1, "22"}, {2, "26"}, {3, "26"}, {5, "26"}, {42, "26"}}) {
        // Builds the query without sending it, so this test needs no script and no completion.
        const auto query = tracker().generateFillUrl("abc", quality, nullptr);
        ASSERT_TRUE(query);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check. It stops before the key's value, which depends on the salt.
        EXPECT_EQ(query->rfind("?cmd=" + cmd + "&pid=4&authType=1&hash=abc&key=", 0), 0U) << quality;
        // Without an auth the behavior is play and module is sent empty, while album_id is left
        // out altogether.
        EXPECT_NE(query->find("&behavior=play&module=&appid=1155&"), std::string::npos) << *query;
        EXPECT_EQ(query->find("album_id"), std::string::npos);
    }
}

TEST_F(TrackerRequestTest, VideoHashIsSentAsGivenAndLookedUpInLowerCase) {
    // The reply is keyed by the lower-case hash although the request below uses upper case. The
    // key has to be signed over the hash as sent, and only the lookup in the reply folds it.
    server_.setScripts(Value{
        {"/mv", Value{{"json", Value{{"data", Value{{"abcdef09", Value{{"downurl", "http://v/0.mp4"},
                                                                       {"backupdownurl", plat::Array{"http://v/1.mp4",
                                                                                                     "http://v/2.mp4"}},
                                                                       {"filesize", 999}}}}}}}}}});
    test::TrackerCalls calls;
    tracker().requestMV("ABCDEF09", nullptr, calls.handler());

    const test::TrackerCall call = calls.only();
    // The main address comes first and the backups follow in the order of the reply, so a caller
    // that tries them in turn starts with downurl.
    EXPECT_EQ(call.urls, (std::vector<std::string>{"http://v/0.mp4", "http://v/1.mp4", "http://v/2.mp4"}));
    EXPECT_EQ(call.fileSize, 999U);
    EXPECT_FALSE(call.error);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(namesOfRaw(requests[0]), (std::vector<std::string>{"cmd", "pid", "hash", "key", "ext", "backupdomain"}));
    EXPECT_EQ(decoded(requests[0], "cmd"), "103");
    EXPECT_EQ(decoded(requests[0], "pid"), "3");
    EXPECT_EQ(decoded(requests[0], "hash"), "ABCDEF09");
    EXPECT_EQ(decoded(requests[0], "key"), requests[0]["keys"]["mv"].toString());
    EXPECT_EQ(decoded(requests[0], "ext"), "mp4");
    EXPECT_EQ(decoded(requests[0], "backupdomain"), "1");
}

TEST_F(TrackerRequestTest, CloudQueryLowerCasesTheHashAndEncodesTheName) {
    // The url is a number here and must come out as the text "8080"; the size goes the other way,
    // from text to 55.
    server_.setScripts(Value{{"/cloud", Value{{"json", Value{{"data", Value{{"url", 8080}, {"fileSize", "55"}}}}}}}});
    test::TrackerCalls calls;
    const std::string name = "My Song & Co/#1.mp3";
    // The third argument arrives as audio_id and the fourth as album_audio_id, the reverse of
    // their order in the query. The two values differ so that a swap would show.
    tracker().requestCloudMusic("ABCdef12", name, "a&1", "b 2", calls.handler());

    const test::TrackerCall call = calls.only();
    EXPECT_EQ(call.urls, (std::vector<std::string>{"8080"}));
    EXPECT_EQ(call.fileSize, 55U);
    EXPECT_FALSE(call.error);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1U);
    const Value& request = requests[0];
    EXPECT_EQ(namesOfRaw(request), (std::vector<std::string>{"bucket", "hash", "key", "pid", "userid", "token", "appid",
                                                             "name", "album_audio_id", "audio_id", "version"}));
    EXPECT_EQ(decoded(request, "bucket"), "musicclound");
    // Unlike the song and video requests, this one sends the hash in lower case.
    EXPECT_EQ(decoded(request, "hash"), "abcdef12");
    EXPECT_EQ(decoded(request, "key"), request["keys"]["cloud"].toString());
    EXPECT_EQ(decoded(request, "pid"), "20026");
    EXPECT_EQ(decoded(request, "userid"), "4242");
    EXPECT_EQ(decoded(request, "token"), kTrackerToken);
    EXPECT_EQ(decoded(request, "name"), name);
    EXPECT_EQ(request["raw"]["name"].toString(), request["requoted"]["name"].toString());
    // A fixed text backs up the comparison with the stub's quoting: a space becomes %20, `&` %26,
    // `/` %2F and `#` %23, so "#1" reads "%231".
    EXPECT_EQ(request["raw"]["name"].toString(), "My%20Song%20%26%20Co%2F%231.mp3");
    EXPECT_EQ(decoded(request, "album_audio_id"), "b 2");
    EXPECT_EQ(decoded(request, "audio_id"), "a&1");
}

// Replies that are not a JSON object on every way: each request reads them
// as no reply.
TEST_F(TrackerRequestTest, BodiesThatAreNotAnObjectGiveEachTrackersOwnError) {
    // The first body is not JSON at all, the second is valid JSON with an array at the top. Both
    // must end the same way.
    for (const Value& script : {Value{{"body", "<html>busy</html>"}}, Value{{"json", plat::Array{1, 2}}}}) {
        server_.setScripts(Value{{"/song", script}, {"/mv", script}, {"/cloud", script}});
        test::TrackerCalls song, mv, cloud;
        tracker().request("h1", 2, nullptr, song.handler());
        tracker().requestMV("h1", nullptr, mv.handler());
        tracker().requestCloudMusic("h1", "n.mp3", "1", "2", cloud.handler());
        // A failed ASSERT_TRUE leaves only this lambda, so a missing error from one tracker does
        // not keep the other two from being checked.
        const auto expectError = [&script](const test::TrackerCall& call, const char* domain, std::int64_t code) {
            EXPECT_FALSE(call.urls) << script.description();
            EXPECT_EQ(call.fileSize, 0U);
            ASSERT_TRUE(call.error);
            EXPECT_EQ(call.error->domain(), domain);
            EXPECT_EQ(call.error->code(), code);
        };
        // The three errors differ on purpose: the song's code is 0 where the others give -1, and
        // the cloud tracker has a domain text of its own.
        expectError(song.only(), "Tracker error", 0);
        expectError(mv.only(), "Tracker error", -1);
        expectError(cloud.only(), "Tracker unknow error", -1);
    }
}

TEST_F(TrackerRequestTest, AForbiddingSongReplyFailsWithoutATransportError) {
    // The reply carries an address and a size next to status 4. The status wins, so the address
    // must not reach the caller.
    const Value forbidding{{"status", 4}, {"url", plat::Array{"http://d/1"}}, {"fileSize", 10}};
    server_.setScripts(Value{{"/song", Value{{"json", forbidding}}}});
    test::TrackerCalls calls;
    tracker().request("h2", 2, nullptr, calls.handler());
    const test::TrackerCall call = calls.only();
    EXPECT_FALSE(call.urls);
    ASSERT_TRUE(call.error);
    // The domain itself is the message text and the code is the status of the reply, so both must
    // match exactly.
    EXPECT_EQ(call.error->domain(), "禁止APP获取此资源");
    EXPECT_EQ(call.error->code(), 4);
}

// A silent tracker ends in the transport's time-out, and the log line of the
// error carries no URL, token or salt.
TEST_F(TrackerRequestTest, ASilentTrackerAnswersTheTimeoutAndLogsNoSecrets) {
    // The stub stays silent for 30 seconds and the tracker below gives up after 1, so the answer
    // can only come from the time-out.
    server_.setScripts(Value{{"/song", Value{{"hang", 30}}}});
    test::TempDir logs;
    applog::LogAppender::shared().setLevel(LogLevel::Debug);
    ASSERT_TRUE(applog::LogAppender::shared().open(logs.path(), "plimo"));

    test::TrackerCalls calls;
    tracker(1).request("h3", 2, nullptr, calls.handler());
    const test::TrackerCall call = calls.only();
    // Closing the log after the answer and before reading it keeps the error line from being
    // missed.
    applog::LogAppender::shared().close();

    EXPECT_FALSE(call.urls);
    ASSERT_TRUE(call.error);
    EXPECT_EQ(call.error->domain(), plat::kUrlErrorDomain);
    EXPECT_EQ(call.error->code(), plat::kUrlErrorTimedOut);
    const std::string text = test::readLogFolder(logs.path());
    EXPECT_NE(text.find("tracker return error:Error Domain=NSURLErrorDomain Code=-1001, hash:h3"), std::string::npos)
        << text;
    // Looks for pieces as well as whole values: the parameter names catch a logged query even when
    // its values are encoded, and "t&k" catches the start of the raw token.
    for (const std::string& secret : {std::string("token="), std::string("userid="), std::string("t&k"),
                                      std::string("127.0.0.1"), test::kFakeTrackerSalts.at("song")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

// Requests that cannot be sent still answer once, so a download never waits
// for ever on its tracker.
TEST_F(TrackerRequestTest, UnsendableRequestsAnswerTrackerErrorAndSendNothing) {
    // This lookup knows no address for any tracker. The two calls on tracker() below have
    // addresses but lack the hash or the name.
    const TrackerBLL unconfigured([](std::string_view) { return std::nullopt; });
    test::TrackerCalls song, mv, cloud, noHash, noName;
    unconfigured.request("h4", 2, nullptr, song.handler());
    unconfigured.requestMV("h4", nullptr, mv.handler());
    unconfigured.requestCloudMusic("h4", "n.mp3", "1", "2", cloud.handler());
    tracker().requestCloudMusic("", "n.mp3", "1", "2", noHash.handler());
    tracker().requestCloudMusic("h4", "", "1", "2", noName.handler());
    for (test::TrackerCalls* calls : {&song, &mv, &cloud, &noHash, &noName}) {
        const test::TrackerCall call = calls->only();
        EXPECT_FALSE(call.urls);
        ASSERT_TRUE(call.error);
        EXPECT_EQ(call.error->domain(), "Tracker error");
        EXPECT_EQ(call.error->code(), -1);
        // Even a request refused before any network work answers from another thread, so a caller
        // holding a lock is not called back in the middle of its own call.
        EXPECT_FALSE(call.onAskingThread);
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(TrackerRequestTest, AMissingOrMalformedSaltFailsTheRequestAndLogsOnlyItsName) {
    // Besides the missing file, each salt breaks its form in one way. In the first set they are
    // too short, too long (13 characters for 12) and in upper case; in the second they hold a tab,
    // hold a letter outside ASCII and are one digit short. The tab salt still has 9 characters and
    // the one with é 12 bytes in UTF-8, so a check of length alone would let them through.
    const std::vector<std::optional<std::map<std::string, std::string>>> saltFiles{
        std::nullopt,
        std::map<std::string, std::string>{{"song", "short"}, {"mv", "mv-salt-12345"}, {"cloud", std::string(40, 'A')}},
        std::map<std::string, std::string>{
            {"song", "s0ng\tsalt"}, {"mv", "mv-salt-1é4"}, {"cloud", std::string(39, 'a')}},
    };
    for (const auto& saltFile : saltFiles) {
        // Covers the fixture's salts for one round. Its destructor puts the fixture's folder back
        // before the next round starts.
        const test::ScopedTrackerSalts salts(saltFile);
        test::TempDir logs;
        applog::LogAppender::shared().setLevel(LogLevel::Debug);
        ASSERT_TRUE(applog::LogAppender::shared().open(logs.path(), "plimo"));
        test::TrackerCalls song, mv, cloud;
        tracker().request("h5", 2, nullptr, song.handler());
        tracker().requestMV("h5", nullptr, mv.handler());
        tracker().requestCloudMusic("h5", "n.mp3", "1", "2", cloud.handler());
        for (test::TrackerCalls* calls : {&song, &mv, &cloud}) {
            const test::TrackerCall call = calls->only();
            ASSERT_TRUE(call.error);
            EXPECT_EQ(call.error->domain(), "Tracker error");
            EXPECT_EQ(call.error->code(), -1);
        }
        applog::LogAppender::shared().close();
        const std::string text = test::readLogFolder(logs.path());
        // The log must name each salt in quotes so that the broken entry can be found, while its
        // value must stay out.
        for (const char* key : {"\"song\"", "\"mv\"", "\"cloud\""}) EXPECT_NE(text.find(key), std::string::npos) << key;
        // With no file there are no values to look for.
        if (saltFile) {
            for (const auto& entry : *saltFile) EXPECT_EQ(text.find(entry.second), std::string::npos) << entry.second;
        }
    }
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
