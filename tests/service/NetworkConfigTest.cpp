/*
 * Checks how addresses are read from the server configuration and how NetworkConfigDAL turns an
 * answer into acceptance, a result and an error. The first tests hand made-up bodies straight to
 * handleAnswer. The later ones run a ConfigServer, whose address carries the scripted replies,
 * keyed by cursor or by * for any. A ScopedServerConfig puts that address under the key the
 * downloader looks up, so it must be in place before a download starts. The last test lets the
 * configuration task fetch several pages and merge them.
 */
#include "service/config/NetworkConfig.h"
#include "service/config/NetworkConfigDAL.h"

#include "foundation/TypeConversion.h"
#include "foundation/config/ZQMusicConfigTask.h"
#include "service/signature/ZQNetworkTools.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include "ConfigSamples.h"
#include "ConfigServer.h"
#include "WaySamples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const plat::Value kProfile{{"NetworkOptionHelpURL", "http://help.test/?a=1"}, {"switch", 1}};

plat::Bytes bodyOf(const plat::Value& reply) {
    const std::string json = plat::json::serialize(reply);
    return plat::Bytes(json.begin(), json.end());
}

// Takes the text as it is, where the overload above serializes a value. Call sites spell out
// std::string_view to choose this one, which is how bodies that are not JSON get through.
plat::Bytes bodyOf(std::string_view text) { return plat::Bytes(text.begin(), text.end()); }

// The profile an accepted page carrying `text` gives, "cursor_id" 1 added.
plat::Value profileOfPage(const std::string& text) {
    // The cursor sits beside the profile in the page, and handling the answer copies it into the
    // profile. A profile that cannot be unpacked therefore still comes out as {"cursor_id": 1}.
    const auto page = NetworkConfigDAL::handleAnswer(
        bodyOf(plat::Value{{"status", 1}, {"data", plat::Value{{"cursor_id", 1}, {"profile", text}}}}), std::nullopt);
    EXPECT_TRUE(page.accepted);
    return page.result["data"]["profile"];
}

struct Download {
    plat::Value result;
    std::optional<BaseError> error;
};

// Gathers the returned page and the error, which the download hands back through its second
// argument.
Download downloadPage(NetworkConfigDAL& dal, std::int64_t cursor) {
    Download download;
    download.result = dal.downLoadConfigWithCursorId(cursor, download.error);
    return download;
}

}  // namespace

// The value is split at |, so "two" gives two addresses and urlByKey takes the first. An empty
// value counts like a missing key: both give no value at all, not an empty list.
TEST(NetworkConfig, AddressesByKeyAreTheFirstEntryOrAllEntriesOfTheValue) {
    const test::ScopedServerConfig config({{"two", "http://a.test/x|http://b.test/y"}, {"one", "c"}, {"empty", ""}});
    const NetworkConfig& network = NetworkConfig::shared();
    EXPECT_EQ(network.urlByKey("two"), "http://a.test/x");
    EXPECT_EQ(network.urlsByKey("two"), (std::vector<std::string>{"http://a.test/x", "http://b.test/y"}));
    EXPECT_EQ(network.urlsByKey("one"), std::vector<std::string>{"c"});
    for (const char* key : {"empty", "missing"}) {
        EXPECT_EQ(network.urlByKey(key), std::nullopt) << key;
        EXPECT_EQ(network.urlsByKey(key), std::nullopt) << key;
    }
}

TEST(NetworkConfigDAL, ProfileUnpacksOnlyWhenEveryStepWorks) {
    const std::string valid = test::packedProfileText(kProfile);
    // The table cuts this to a multiple of four characters, so that it passes the length rule and
    // is refused at inflating.
    const std::string base64OfNothingPacked = plat::base64Encode(bodyOf(std::string_view("not a zlib stream")));
    // A few KiB of zlib that would inflate past the limit.
    const std::string bomb = test::packedProfileText(plat::Bytes(NetworkConfigDAL::kMaxProfileLength + 1, '{'));
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"empty", ""},
        {"length 5", "abcde"},
        {"length 8, not Base64", "!!!!!!!!"},
        {"length not a multiple of 4 by one character", valid + "A"},
        {"not zlib", base64OfNothingPacked.substr(0, base64OfNothingPacked.size() / 4 * 4)},
        {"an array, not an object", test::packedProfileText(bodyOf(std::string_view("[1,2]")))},
        {"not JSON", test::packedProfileText(bodyOf(std::string_view("{oops")))},
        {"inflates past the limit", bomb},
        {"parts not shuffled",
         test::packedProfileText(bodyOf(std::string_view(plat::json::serialize(kProfile))), false)},
    };
    // A bad profile does not spoil its page: the answer is still accepted, and the profile shrinks
    // to the cursor alone.
    for (const auto& c : refused) EXPECT_EQ(profileOfPage(c.text), (plat::Value{{"cursor_id", 1}})) << c.what;

    plat::Value unpacked = kProfile;
    unpacked.set("cursor_id", 1);
    EXPECT_EQ(profileOfPage(valid), unpacked);
}

TEST(NetworkConfigDAL, AnswersDecideAcceptanceResultAndError) {
    const std::string valid = test::packedProfileText(kProfile);

    // An error from the transport is passed on with its domain and code unchanged, whatever the
    // body holds.
    const auto transport = NetworkConfigDAL::handleAnswer({}, plat::Error("NSURLErrorDomain", -1004, {}));
    EXPECT_FALSE(transport.accepted);
    ASSERT_TRUE(transport.error);
    EXPECT_EQ(transport.error->domain(), "NSURLErrorDomain");
    EXPECT_EQ(transport.error->code(), -1004);

    // The last two bodies are valid JSON but not objects, and are refused just like text that does
    // not parse.
    for (const char* body : {"<html>busy</html>", "", "[1]", "\"text\""}) {
        const auto answer = NetworkConfigDAL::handleAnswer(bodyOf(std::string_view(body)), std::nullopt);
        EXPECT_FALSE(answer.accepted) << body;
        EXPECT_TRUE(answer.error) << body;
        EXPECT_TRUE(answer.result.isAbsent()) << body;
    }

    // A status of 0 is the service's own refusal: its errcode and error become the code and
    // message of an error in the server domain.
    const auto refused = NetworkConfigDAL::handleAnswer(
        bodyOf(plat::Value{{"status", 0}, {"errcode", 20001}, {"error", "x"}}), std::nullopt);
    EXPECT_FALSE(refused.accepted);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain(), kZQErrorDomainTypeServer);
    EXPECT_EQ(refused.error->errorCode(), 20001);
    EXPECT_EQ(refused.error->errorMsg(), "x");
    EXPECT_TRUE(refused.result.isAbsent());

    // Accepted, without an error and yet without a result. A caller must test the result itself
    // and not take a missing error as proof of a page.
    const auto noData = NetworkConfigDAL::handleAnswer(bodyOf(plat::Value{{"status", 1}}), std::nullopt);
    EXPECT_TRUE(noData.accepted);
    EXPECT_FALSE(noData.error);
    EXPECT_TRUE(noData.result.isAbsent());

    const struct {
        const char* what;
        plat::Value data;
        plat::Value profile;
    } pages[] = {
        {"decoded profile", plat::Value{{"cursor_id", 7}, {"need_next_time", 0}, {"profile", valid}},
         plat::Value{{"NetworkOptionHelpURL", "http://help.test/?a=1"}, {"switch", 1}, {"cursor_id", 7}}},
        {"undecodable profile", plat::Value{{"cursor_id", 7}, {"profile", "abcde"}}, plat::Value{{"cursor_id", 7}}},
        {"no cursor, no profile", plat::Value{{"need_next_time", 0}}, plat::Value{{"cursor_id", 0}}},
    };
    // Fields beside the data must survive, and so must the page's own cursor. In the third case
    // the page has no cursor and gains none, though the profile is given 0.
    for (const auto& c : pages) {
        const auto page = NetworkConfigDAL::handleAnswer(
            bodyOf(plat::Value{{"status", 1}, {"data", c.data}, {"extra", "kept"}}), std::nullopt);
        EXPECT_TRUE(page.accepted) << c.what;
        EXPECT_FALSE(page.error) << c.what;
        EXPECT_EQ(page.result["status"], plat::Value(1)) << c.what;
        EXPECT_EQ(page.result["extra"], plat::Value("kept")) << c.what;
        EXPECT_EQ(page.result["data"]["profile"], c.profile) << c.what;
        EXPECT_EQ(page.result["data"]["cursor_id"], c.data["cursor_id"]) << c.what;
    }
}

TEST(NetworkConfigDAL, DownloadsASignedPageWithTheUserEnciphered) {
    const test::ConfigServer server;
    ASSERT_NE(server.port(), 0);
    const plat::Value page{{"cursor_id", 9}, {"need_next_time", 0}, {"profile", kProfile}};
    const plat::Value scripts{{"*", plat::Value{{"status", 1}, {"data", page}}}};
    const test::ScopedServerConfig config({{NetworkConfigDAL::kConfigIndexKey, server.address("config", scripts)}});

    NetworkConfigDAL dal(ZQRequesterStrategyManager::create());
    // Asks with cursor 3 and gets a page with cursor 9, which the next call then sends as its own.
    // The profile must carry the page's cursor, not the one asked with.
    const Download first = downloadPage(dal, 3);
    EXPECT_FALSE(first.error);
    EXPECT_EQ(first.result["data"]["profile"],
              (plat::Value{{"NetworkOptionHelpURL", "http://help.test/?a=1"}, {"switch", 1}, {"cursor_id", 9}}));
    EXPECT_EQ(first.result["data"]["need_next_time"], plat::Value(0));
    EXPECT_EQ(downloadPage(dal, 9).result["status"], plat::Value(1));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const plat::Value& fields = requests[0]["fields"];
    // The server lists what it found wrong with a request, so the list must be empty; it is
    // printed if it is not.
    EXPECT_EQ(requests[0]["problems"].size(), 0u) << requests[0]["problems"];
    // The user text as the server read it, so this fails if the downloader and the server disagree
    // on how it is packed, or if the three parts change order.
    EXPECT_EQ(requests[0]["user"], plat::Value("zquid=" + ZQNetworkTools::userId() + "&token=" +
                                               ZQNetworkTools::userToken() + "&appid=" + ZQNetworkTools::appId()));
    // Fields arrive as text, so the cursor 3 is compared as "3" and the first download's count as
    // "1".
    const std::pair<const char*, std::string> expected[] = {
        {"imei", ZQNetworkTools::imei()},
        {"uuid", ZQNetworkTools::uuid()},
        {"channel", ZQNetworkTools::appChannel()},
        {"gitversion", "0"},
        {"os_ver", ZQNetworkTools::systemVersion()},
        {"gt", "0"},
        {"cursor_id", "3"},
        {"times", "1"},
        {"encrypt", "1"},
        {"appid", ZQNetworkTools::appId()},
        {"clientver", ZQNetworkTools::appVersion()},
        {"mid", ZQNetworkTools::mid()},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(fields[key], plat::Value(value)) << key;
    // The time differs from run to run, so just its type is checked.
    EXPECT_TRUE(fields["clienttime"].isString());
    // One instance counts its downloads.
    EXPECT_EQ(requests[1]["fields"]["times"], plat::Value("2"));
    EXPECT_EQ(requests[1]["fields"]["cursor_id"], plat::Value("9"));
}

TEST(NetworkConfigDAL, RefusedPagesAndAMissingAddressEndWithAnError) {
    const test::ConfigServer server;
    ASSERT_NE(server.port(), 0);
    const plat::Value scripts{{"*", plat::Value{{"status", 0}, {"errcode", 20001}, {"error", "x"}}}};
    {
        const test::ScopedServerConfig config({{NetworkConfigDAL::kConfigIndexKey, server.address("config", scripts)}});
        NetworkConfigDAL dal(ZQRequesterStrategyManager::create());
        const Download refused = downloadPage(dal, 0);
        EXPECT_TRUE(refused.result.isAbsent());
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->domain(), kZQErrorDomainTypeServer);
        EXPECT_EQ(refused.error->errorCode(), 20001);
        EXPECT_EQ(refused.error->errorMsg(), "x");
    }
    // The earlier configuration has ended with its block, so no address is left for the downloader
    // to find.
    const test::ScopedServerConfig noAddress({});
    NetworkConfigDAL dal(ZQRequesterStrategyManager::create());
    const Download unsent = downloadPage(dal, 0);
    EXPECT_TRUE(unsent.result.isAbsent());
    ASSERT_TRUE(unsent.error);
    // The client domain shows that the request was never sent, and the server's count, still 1
    // from the refusal above, confirms it.
    EXPECT_EQ(unsent.error->domain(), kZQErrorDomainTypeClient);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The first way (a local-DNS address where nobody listens) fails at once;
// the plain way's answer comes later and must not change the outcome.
TEST(NetworkConfigDAL, FirstWayFailingEndsTheDownloadThoughALaterWayAnswers) {
    const test::ConfigServer server;
    ASSERT_NE(server.port(), 0);
    const plat::Value scripts{{"*", plat::Value{{"status", 1}, {"data", plat::Value{{"cursor_id", 1}}}}}};
    const test::ScopedServerConfig config({{NetworkConfigDAL::kConfigIndexKey, server.address("config", scripts)}});
    const test::ScopedAckEntity entity({.localDns = {test::wayListItem("127.0.0.1", {"127.0.0.2"})}});

    NetworkConfigDAL dal(ZQRequesterStrategyManager::create());
    const Download download = downloadPage(dal, 0);
    EXPECT_TRUE(download.result.isAbsent());
    ASSERT_TRUE(download.error);
    // The error must come from the failed first way. A success or a refusal by the server would
    // mean that the later answer had been used.
    EXPECT_NE(download.error->domain(), kZQErrorDomainTypeServer);
    // The download has already returned while the second way may still be under way, so its
    // request is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; })) << "the second way was not tried";
}

// The configuration task pages through the service with a new request per
// page, so every request says "times" 1.
TEST(NetworkConfigDAL, ConfigurationTaskPagesThroughTheService) {
    const test::ConfigServer server;
    ASSERT_NE(server.port(), 0);
    // need_next_time is 1 here, so the task must go on and ask with this page's cursor, 5. The
    // second page says 0 and ends the paging.
    const plat::Value first{
        {"cursor_id", 5}, {"need_next_time", 1}, {"profile", plat::Value{{"first", "1"}, {"both", "early"}}}};
    const plat::Value last{{"cursor_id", 6}, {"need_next_time", 0}, {"profile", plat::Value{{"both", "late"}}}};
    const plat::Value scripts{{"0", plat::Value{{"status", 1}, {"data", first}}},
                              {"5", plat::Value{{"status", 1}, {"data", last}}}};
    // The stored cursor 0 makes the first request pick script "0".
    const test::ScopedServerConfig config(
        {{NetworkConfigDAL::kConfigIndexKey, server.address("config", scripts)}, {"cursor_id", 0}});
    {
        ZQMusicConfigTask task(ZQConfigEntity::shared(), NetworkConfigDAL::factory());
        task.downLoadNewConfigFromNet();
    }
    // Pages are merged in order: "first" stays from page one, "both" is overwritten by page two,
    // and the stored cursor moves from 0 through 5 to 6.
    EXPECT_EQ(ZQConfigEntity::shared().stringOfKey("first"), "1");
    EXPECT_EQ(ZQConfigEntity::shared().stringOfKey("both"), "late");
    EXPECT_EQ(asLongLong(ZQConfigEntity::shared().numberOfKey("cursor_id")), 6);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) EXPECT_EQ(request["fields"]["times"], plat::Value("1"));
    EXPECT_EQ(requests[1]["fields"]["cursor_id"], plat::Value("5"));
}
