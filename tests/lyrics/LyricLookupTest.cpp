/*
 * Runs whole lyric lookups against a test server and a temporary lyric folder, then compares the
 * returned records, the requests the server received and the files left on disk. A test sets the
 * routes for the search and for each access key, calls lookup, and reads the records in the order
 * they were answered. Automatic lookups keep one file under the song's hash or title, while manual
 * ones keep a file per candidate. Routes and saved files have to be in place before lookup is
 * called, because it returns with the finished records.
 */
#include "LyricServer.h"

#include "foundation/user/UserManager.h"
#include "platform/net/UrlError.h"
#include "support/Sockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using Text = std::optional<std::string>;

// A missing file and one that does not parse both come back as a default value, so a failed read
// shows up as a mismatch in the comparison and not as a crash.
plat::Value parsedFile(const std::filesystem::path& file) {
    return plat::json::parse(plat::readWholeFile(file).value_or("")).value_or(plat::Value());
}

std::string jsonText(const plat::Value& value) { return plat::json::serialize(value); }

// The reply is serialised into a string because a route holds the body as text. That lets other
// cases put broken JSON in the same member.
plat::Value bodyRoute(const plat::Value& reply) { return plat::Value{{"body", jsonText(reply)}}; }

plat::Value goodDownload(const std::string& content) {
    return plat::Value{{"status", 200}, {"info", "OK"}, {"content", content}, {"charset", "utf8"}};
}

// Directory order is unspecified, so the names are sorted before tests compare them with a fixed
// list. A folder that cannot be opened gives an empty list, since the error code overload does not
// throw.
std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class LyricLookup : public testing::Test {
protected:
    LyricLookup() { std::filesystem::create_directories(lyricFolder_); }

    std::vector<LyricGetterBLLModel> lookup(const Text& keyword, const Text& hash, bool isManual,
                                            std::int64_t duration = 215) {
        return test::runLyricLookup(services_, keyword, duration, hash, isManual);
    }
    std::vector<std::string> downloads() const {
        std::vector<std::string> found;
        for (const auto& request : server_.requests()) {
            if (request.starts_with("/download")) found.push_back(request);
        }
        return found;
    }
    // Writes a record in the form a finished download leaves behind. The offset is fixed at 40, so
    // a test that reads 40 back knows the value came from the file.
    void saveRecord(const std::string& name, const std::string& content, std::int64_t type) const {
        plat::writeFileAtomically(
            lyricFolder_ / name,
            jsonText(plat::Value{{"content", content}, {"offset", 40}, {"contenttype", type}, {"status", 200}}));
    }

    // Declaration order matters from here on: the folder path is built from the temporary
    // directory, the addresses from the running server, and the services from the folder.
    // Destruction runs the other way, so the directory and the server outlive what refers to them.
    test::TempDir home_;
    const std::filesystem::path lyricFolder_ = home_ / "Lyric";
    test::LyricServer server_;
    test::ScopedLyricAddresses addresses_{server_.url("/search"), server_.url("/download")};
    test::ScopedLyricReachability reachable_{plat::Reachability::kReachableViaLocalNetwork};
    LyricRequestServices services_{lyricFolder_, test::requesterFileDownload(5), 5};
};

TEST_F(LyricLookup, SearchSendsEveryParameterAndTellsWhyItFailed) {
    // Status 0 ends the lookup at the search; the reply's info becomes the error domain and its
    // status the code.
    server_.setRoutes(plat::Value{{"search", bodyRoute(plat::Value{{"status", 0}, {"info", "x"}})}});
    const auto manual = lookup("Hello World 你好", "AB12", true);
    ASSERT_EQ(manual.size(), 1u);
    ASSERT_TRUE(manual[0].error);
    EXPECT_EQ(manual[0].error->domain(), "x");
    EXPECT_EQ(manual[0].error->code(), 0);
    // The key is spelled "keywork" in the error's details, and the test pins that spelling for
    // whoever reads it.
    EXPECT_EQ(manual[0].error->userInfo(),
              (plat::Value{{"keywork", "Hello World 你好"}, {"reason", "x"}, {"duration", 215}, {"isManual", true}}));
    EXPECT_FALSE(manual[0].content);

    // The user is process-wide state. It is set for one lookup and reset before the first
    // assertion, because a failing ASSERT leaves the test at once and would otherwise carry user
    // 4242 into later tests.
    UserManager::shared().userChange(4242, false, 0, "", "", "", 0, 0, 0);
    const auto automatic = lookup(std::nullopt, std::nullopt, false, 61);
    UserManager::shared().userChange(0, false, 0, "", "", "", 0, 0, 0);
    ASSERT_EQ(automatic.size(), 1u);
    ASSERT_TRUE(automatic[0].error);
    // A missing keyword is reported as the text "nil" here, although the query sends it as an
    // empty parameter.
    EXPECT_EQ(automatic[0].error->userInfo()["keywork"], plat::Value("nil"));

    // Text is percent-encoded as UTF-8, so a space becomes %20 and 你 becomes the three bytes E4 BD
    // A0. The uid parameter appears just in the second request, the one made while a user was set.
    EXPECT_EQ(server_.requests(),
              (std::vector<std::string>{
                  "/search?keyword=Hello%20World%20%E4%BD%A0%E5%A5%BD&duration=215&hash=AB12&man=yes&client=pc&ver=1"
                  "&lrctxt=1",
                  "/search?keyword=&duration=61&hash=&man=no&client=pc&ver=1&lrctxt=1&uid=4242",
              }));
}

TEST_F(LyricLookup, EveryFailedSearchAnswersOneRecordWithItsError) {
    struct Case {
        const char* name;
        plat::Value route;
        std::string domain;
        std::optional<std::int64_t> code;  // nothing: any transport code
    };
    // A body that is not a non-empty object gives code -1. A status that is text counts as 0, and
    // status 200 without any candidates is turned into 404. The info text becomes the domain when
    // there is one, otherwise a fixed message takes its place.
    const Case cases[] = {
        {"not JSON", plat::Value{{"body", "{\"status\": 200,"}}, "unknow error", -1},
        {"an array", plat::Value{{"body", "[{\"status\": 200}]"}}, "unknow error", -1},
        {"an empty object", plat::Value{{"body", "{}"}}, "unknow error", -1},
        {"an empty body", plat::Value{{"body", ""}}, "unknow error", -1},
        {"status 500", bodyRoute(plat::Value{{"status", 500}}), "未知错误", 500},
        {"status as text", bodyRoute(plat::Value{{"status", "200"}, {"info", "bad"}}), "bad", 0},
        {"no candidates", bodyRoute(plat::Value{{"status", 200}, {"info", "OK"}, {"candidates", plat::Array{}}}), "OK",
         404},
        {"candidates missing", bodyRoute(plat::Value{{"status", 200}}), "未知错误", 404},
        {"connection dropped", plat::Value{{"drop", true}}, plat::kUrlErrorDomain, std::nullopt},
    };
    for (const auto& c : cases) {
        server_.setRoutes(plat::Value{{"search", c.route}});
        const auto records = lookup("song", std::nullopt, true);
        ASSERT_EQ(records.size(), 1u) << c.name;
        ASSERT_TRUE(records[0].error) << c.name;
        EXPECT_EQ(records[0].error->domain(), c.domain) << c.name;
        // A dropped connection can surface as different transport codes, so that case leaves the
        // code unset and checks the domain alone.
        if (c.code) {
            EXPECT_EQ(records[0].error->code(), *c.code) << c.name;
        }
        EXPECT_FALSE(records[0].content) << c.name;
    }
    // Checked once after the loop, which covers all the cases together: a failed search must
    // neither start a download nor leave a file.
    EXPECT_TRUE(downloads().empty());
    EXPECT_TRUE(folderNames(lyricFolder_).empty());
}

TEST_F(LyricLookup, MissingAddressRefusedPortAndStalledServerFailTheSearch) {
    {
        // Replaces the fixture's addresses for this block. The block scope matters, because the
        // stalled server case below needs the fixture's own search address again.
        const test::ScopedLyricAddresses none("", "");
        const auto records = lookup("song", "H", true);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_TRUE(records[0].error);
        EXPECT_EQ(records[0].error->domain(), "request url is nil");
        EXPECT_EQ(records[0].error->code(), -1);
    }
    {
        // Nothing listens on the closed port, so the connection is refused straight away and the
        // test does not depend on the time limit.
        const test::ScopedLyricAddresses refused(test::loopbackUrl(test::closedPort(), "search"), "");
        const auto records = lookup("song", "H", true);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_TRUE(records[0].error);
        EXPECT_EQ(records[0].error->domain(), plat::kUrlErrorDomain);
        EXPECT_EQ(records[0].error->code(), plat::kUrlErrorCannotConnectToHost);
    }
    // The limit of 1 is well below the reply's delay of 4, so the lookup gives up first. The
    // fixture is rebuilt for each test, which keeps the short limit out of the others.
    services_.requestTimeoutSeconds = 1;
    server_.setRoutes(plat::Value{{"search", plat::Value{{"delay", 4}, {"body", "{}"}}}});
    const auto records = lookup("song", "H", true);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].error);
    EXPECT_EQ(records[0].error->code(), plat::kUrlErrorTimedOut);
    EXPECT_EQ(records[0].error->localizedDescription(), "The request timed out.");
}

TEST_F(LyricLookup, ManualSearchDownloadsEveryCandidateUnderItsOwnKey) {
    // The second key and id contain characters that are special in a URL, and the third candidate
    // has no key, so there is nothing to download for it.
    const plat::Array candidates{
        plat::Value{{"accesskey", "AK1"}, {"id", "1"}, {"contenttype", 0}, {"adjust", -300}, {"score", 10}},
        plat::Value{{"accesskey", "A K&2"}, {"id", "2#x"}, {"contenttype", 1}, {"score", 90}},
        plat::Value{{"id", "3"}, {"contenttype", 2}, {"score", 50}},
    };
    // Download routes are looked up by the plain access key, not by its encoded form, so each
    // candidate can be given its own reply.
    server_.setRoutes(plat::Value{
        {"search", bodyRoute(plat::Value{{"status", 200}, {"info", "OK"}, {"candidates", candidates}})},
        {"download:AK1", bodyRoute(goodDownload("T05F"))},
        {"download:A K&2", bodyRoute(goodDownload("VFdP"))},
    });

    auto records = lookup("song", "H", true);
    ASSERT_EQ(records.size(), 3u);
    // The candidate without key is answered at once, empty; the downloads
    // answer as they finish, in no fixed order.
    EXPECT_FALSE(records[0].accesskey);
    EXPECT_EQ(records[0].type, 2);
    EXPECT_FALSE(records[0].content);
    EXPECT_FALSE(records[0].error);
    // The keyless record keeps its place at the front and the rest are sorted by key. "A K&2"
    // comes before "AK1" because a space sorts below K.
    std::sort(records.begin() + 1, records.end(),
              [](const auto& a, const auto& b) { return a.accesskey.value_or("") < b.accesskey.value_or(""); });
    EXPECT_EQ(records[1].accesskey, "A K&2");
    EXPECT_EQ(records[1].content, "VFdP");
    EXPECT_EQ(records[1].type, 1);
    // This candidate has no adjust member, which reads as an offset of 0.
    EXPECT_EQ(records[1].offset, 0);
    EXPECT_EQ(records[2].accesskey, "AK1");
    EXPECT_EQ(records[2].content, "T05F");
    EXPECT_EQ(records[2].type, 0);
    EXPECT_EQ(records[2].offset, -300);
    for (const auto& record : records) EXPECT_FALSE(record.error);

    // The reply is kept with the client's members set; nothing else is left.
    EXPECT_EQ(folderNames(lyricFolder_), (std::vector<std::string>{"A K&2.zql", "AK1.zql"}));
    // The saved file is the server's reply plus two members taken from the search candidate:
    // adjust -300 is stored as offset, and contenttype is copied.
    plat::Value expected = goodDownload("T05F");
    expected.set("offset", -300);
    expected.set("contenttype", 0);
    EXPECT_EQ(parsedFile(lyricFolder_ / "AK1.zql"), expected);
    EXPECT_EQ(parsedFile(lyricFolder_ / "A K&2.zql")["contenttype"], plat::Value(1));

    auto sent = downloads();
    std::sort(sent.begin(), sent.end());
    // The ampersand and the hash sign have to be escaped as %26 and %23. Left as they are, the
    // first would start a new parameter and the second would cut the query off.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "/download?ver=1&client=pc&fmt=zql&charset=utf8&accesskey=A%20K%262&id=2%23x",
                        "/download?ver=1&client=pc&fmt=zql&charset=utf8&accesskey=AK1&id=1",
                    }));
}

TEST_F(LyricLookup, AutomaticSearchSavesTheFirstFinishedUnderTheSongsName) {
    const plat::Array candidates{
        plat::Value{{"accesskey", "AK1"}, {"id", "1"}, {"contenttype", 0}, {"adjust", 100}},
        plat::Value{{"accesskey", "AK2"}, {"id", "2"}, {"contenttype", 1}, {"adjust", 200}},
    };
    plat::Value slow = bodyRoute(goodDownload("T05F"));
    // The first candidate's reply is held until the song's file exists. That file appears once the
    // second candidate is saved, so the finishing order is fixed without any sleeping.
    slow.set("hold_until", (lyricFolder_ / "H1.zql").string());
    server_.setRoutes(plat::Value{
        {"search", bodyRoute(plat::Value{{"status", 200}, {"candidates", candidates}})},
        {"download:AK1", slow},
        {"download:AK2", bodyRoute(goodDownload("VFdP"))},
    });

    const auto records = lookup("song", "H1", false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].accesskey, "AK2");
    EXPECT_EQ(records[0].content, "VFdP");
    EXPECT_EQ(records[0].type, 1);
    EXPECT_EQ(records[0].offset, 200);
    // The later one answers from the saved file, with its own type and offset.
    EXPECT_EQ(records[1].accesskey, "AK1");
    EXPECT_EQ(records[1].content, "VFdP");
    EXPECT_EQ(records[1].type, 0);
    EXPECT_EQ(records[1].offset, 100);
    EXPECT_FALSE(records[1].error);
    // The values are the second candidate's, 200 and 1. The late finisher's 100 and 0 are returned
    // in its record but must not overwrite the file.
    const plat::Value saved = parsedFile(lyricFolder_ / "H1.zql");
    EXPECT_EQ(saved["content"], plat::Value("VFdP"));
    EXPECT_EQ(saved["offset"], plat::Value(200));
    EXPECT_EQ(saved["contenttype"], plat::Value(1));
    // Both downloads were requested, so the early winner does not cancel the other one.
    EXPECT_EQ(downloads().size(), 2u);
}

TEST_F(LyricLookup, DownloadRepliesThatAreNotGoodSaveNothing) {
    struct Case {
        const char* body;
        Text domain;  // nothing: no error
        std::int64_t code;
    };
    // A good reply needs the number 200 as status and "OK" as info. A missing or textual status is
    // reported as -1, unlike the search, where text counts as 0. Without info the domain is empty.
    // A body that is not an object gives neither content nor error.
    const Case cases[] = {
        {R"({"status": 404, "info": "not found"})", "not found", 404},
        {R"({"status": 200, "info": "FAIL", "content": "QUJD"})", "FAIL", 200},
        {R"({"status": 0, "info": "x"})", "x", 0},
        {R"({"info": "OK", "content": "QUJD"})", "OK", -1},
        {R"({"status": "200", "info": "OK", "content": "QUJD"})", "OK", -1},
        {R"({"status": 500})", "", 500},
        {"garbage", std::nullopt, 0},
        {"[1, 2]", std::nullopt, 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Every case gets its own key, K0, K1 and so on, so it has its own route and a file left
        // by an earlier case could not answer for it.
        const std::string key = "K" + std::to_string(index++);
        const plat::Array candidates{plat::Value{{"accesskey", key}, {"id", "9"}}};
        server_.setRoutes(plat::Value{
            {"search", bodyRoute(plat::Value{{"status", 200}, {"candidates", candidates}})},
            {"download:" + key, plat::Value{{"body", c.body}}},
        });
        const auto records = lookup("song", "H", true);
        ASSERT_EQ(records.size(), 1u) << c.body;
        EXPECT_FALSE(records[0].content) << c.body;
        // Comparing optionals lets one line cover both kinds of case: a domain must match, and no
        // domain means there must be no error at all.
        EXPECT_EQ(records[0].error ? std::optional(records[0].error->domain()) : std::nullopt, c.domain) << c.body;
        if (c.domain) {
            EXPECT_EQ(records[0].error->code(), c.code) << c.body;
        }
        EXPECT_TRUE(folderNames(lyricFolder_).empty()) << c.body;
    }
}

TEST_F(LyricLookup, SavedRecordAnswersWithoutTheNetwork) {
    saveRecord("H.zql", "U0FWRUQ=", 1);
    // However old: an automatic lookup never asks for a newer one.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    // The file is dated back thirty days so that any rule based on age would show itself as a
    // request.
    std::filesystem::last_write_time(lyricFolder_ / "H.zql", old);
    const auto automatic = lookup("song", "H", false);
    ASSERT_EQ(automatic.size(), 1u);
    EXPECT_EQ(automatic[0].content, "U0FWRUQ=");
    EXPECT_EQ(automatic[0].offset, 40);
    EXPECT_EQ(automatic[0].type, 1);
    EXPECT_FALSE(automatic[0].accesskey);

    // Stays in force to the end of the test. With the network reported down, even a manual lookup
    // falls back to the song's saved record.
    const test::ScopedLyricReachability down(plat::Reachability::kNotReachable);
    const auto manual = lookup("song", "H", true);
    ASSERT_EQ(manual.size(), 1u);
    EXPECT_EQ(manual[0].content, "U0FWRUQ=");
    // With no network and no saved file, both kinds of lookup still answer one record. It has no
    // content and no error, and type -1 marks that nothing was found.
    for (const bool isManual : {true, false}) {
        const auto none = lookup("other", "NONE", isManual);
        ASSERT_EQ(none.size(), 1u);
        EXPECT_FALSE(none[0].content);
        EXPECT_FALSE(none[0].error);
        EXPECT_EQ(none[0].type, -1);
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LyricLookup, RecordSavedDuringTheSearchIsUsed) {
    const std::string record = jsonText(plat::Value{{"content", "TkVX"}, {"offset", 5}, {"contenttype", 0}});
    plat::Value search = bodyRoute(
        plat::Value{{"status", 200}, {"candidates", plat::Array{plat::Value{{"accesskey", "AK"}, {"id", "1"}}}}});
    // The server writes the song's file while it answers the search. The file is therefore missing
    // when the lookup starts and present when the candidates arrive, so it has to be checked for a
    // second time.
    search.set("write", plat::Array{(lyricFolder_ / "H.zql").string(), record});
    server_.setRoutes(plat::Value{{"search", search}});
    const auto records = lookup("song", "H", false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].content, "TkVX");
    EXPECT_EQ(records[0].offset, 5);
    EXPECT_EQ(records[0].type, 0);
    EXPECT_TRUE(downloads().empty());
}

TEST_F(LyricLookup, DownloadLeftByAnEarlierRunIsReused) {
    // The leftover's name joins the access key and the song's hash, here AK and H. No download
    // route is set for AK, so the content can only come from this file.
    plat::writeFileAtomically(lyricFolder_ / "AK_H.zql.temp", jsonText(goodDownload("T0xE")));
    server_.setRoutes(plat::Value{
        {"search",
         bodyRoute(plat::Value{{"status", 200},
                               {"candidates", plat::Array{plat::Value{{"accesskey", "AK"}, {"contenttype", 2}}}}})}});
    const auto records = lookup("song", "H", false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].content, "T0xE");
    EXPECT_TRUE(downloads().empty());
    // The temporary file is gone and its content now sits under the song's name, completed with
    // the candidate's type 2.
    EXPECT_EQ(folderNames(lyricFolder_), std::vector<std::string>{"H.zql"});
    EXPECT_EQ(parsedFile(lyricFolder_ / "H.zql")["contenttype"], plat::Value(2));
}

TEST_F(LyricLookup, KeysAndTitlesFromOutsideStayInTheLyricFolder) {
    const plat::Array candidates{
        plat::Value{{"accesskey", "../../evil"}, {"id", "1"}},
        plat::Value{{"accesskey", "a/b"}, {"id", "2"}},
    };
    server_.setRoutes(plat::Value{
        {"search", bodyRoute(plat::Value{{"status", 200}, {"candidates", candidates}})},
        {"download:../../evil", bodyRoute(goodDownload("RVZJTA=="))},
        {"download:a/b", bodyRoute(goodDownload("QUI="))},
    });
    const auto manual = lookup("song", "H", true);
    ASSERT_EQ(manual.size(), 2u);
    for (const auto& record : manual) EXPECT_TRUE(record.content) << record.accesskey.value_or("-");
    // Each slash is escaped, and so is a leading dot, so "../../evil" becomes the single file name
    // "%2E.%2F..%2Fevil". With no separators left, the name cannot lead out of the folder.
    EXPECT_EQ(folderNames(lyricFolder_), (std::vector<std::string>{"%2E.%2F..%2Fevil.zql", "a%2Fb.zql"}));
    EXPECT_EQ(folderNames(home_.path()), std::vector<std::string>{"Lyric"});
    // The server still has to receive the original key. Query encoding is separate from file
    // naming, so here the dots stay and just the slashes are escaped.
    EXPECT_TRUE(std::ranges::count(downloads(),
                                   "/download?ver=1&client=pc&fmt=zql&charset=utf8&accesskey=..%2F..%2Fevil&id=1"));

    // Without a hash the title names the file, so it needs the same escaping as an access key.
    const auto automatic = lookup("AC/DC", std::nullopt, false);
    ASSERT_EQ(automatic.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(lyricFolder_ / "AC%2FDC.zql"));
    EXPECT_EQ(folderNames(home_.path()), std::vector<std::string>{"Lyric"});

    // A name that is not a plain file name is refused before anything is
    // read or fetched.
    std::optional<plat::Error> refused;
    // The variable is captured by reference and read right after the call, so the refusal has to
    // be delivered before the call returns.
    std::make_shared<LyricGetterBLL>(services_)->downloadLyricWithAccessKey(
        "AK", "1", "../x", [&refused](const auto&, const auto& error) { refused = error; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->domain(), LyricGetterBLL::kInvalidNameDomain);
}

}  // namespace
