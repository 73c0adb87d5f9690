/*
 * Checks CloudManager in two steps: first its parts alone (body cipher, passphrase, method path),
 * then whole requests against a lookup server run by the test. The fixture points both configured
 * addresses at that server before it builds the manager. A request test scripts the answer for a
 * path, calls send(), which runs the main loop until the callback has come, and then compares the
 * callback's values with what the server recorded. The server must be scripted before send(),
 * because the request goes out within that call.
 */
#include "CloudLookupServer.h"
#include "LibraryFixture.h"

#include "foundation/BaseError.h"
#include "foundation/conveniences/JSONConversion.h"
#include "foundation/crypto/AesCipher.h"
#include "foundation/crypto/HexText.h"
#include "foundation/identity/ApplicationInfo.h"
#include "library/cloud/CloudManager.h"
#include "platform/runloop/RunLoop.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Takes two digits at a time, so "2b7e" gives the bytes 0x2b and 0x7e. An odd last digit is
// dropped, and a pair that does not start with a hex digit makes std::stoi throw.
plat::Bytes cloudHexBytes(std::string_view hex) {
    plat::Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Copies by range, so zero bytes survive. The vector used below starts with 0x00 and would come
// out empty if it were read as a C string.
std::string cloudText(const plat::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(CloudBodyCipher, BytesFormMeetsTheCbcAes128VectorsBothWays) {
    // CBC-AES128 from NIST SP 800-38A, F.2.1/F.2.2. The padding block that
    // PKCS#7 adds follows the four vector blocks.
    const std::string key = cloudText(cloudHexBytes("2b7e151628aed2a6abf7158809cf4f3c"));
    const std::string iv = cloudText(cloudHexBytes("000102030405060708090a0b0c0d0e0f"));
    const plat::Bytes plain = cloudHexBytes(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::string cipher =
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    const auto enciphered = AESEncryptWithKey(plain, key, iv);
    ASSERT_TRUE(enciphered);
    // The plain text is 64 bytes, already a multiple of the 16-byte block, so PKCS#7 adds a whole
    // block and the result is 80 bytes.
    ASSERT_EQ(enciphered->size(), plain.size() + 16);
    // Only the first 64 bytes are compared, since the vectors have no padding block.
    EXPECT_EQ(lowerHex(plat::Bytes(enciphered->begin(), enciphered->begin() + 64)), cipher);
    EXPECT_EQ(AESDecryptWithKey(*enciphered, key, iv), plain);
    // A cut body does not decipher.
    EXPECT_FALSE(AESDecryptWithKey(plat::Bytes(enciphered->begin(), enciphered->end() - 1), key, iv));
}

TEST(CloudBodyCipher, KeyAndVectorAreTheHalvesOfThePassphrasesMd5) {
    // md5("123456") = e10adc3949ba59abbe56e057f20f883e
    const auto cipher = CloudManager::bodyCipherOf("123456");
    // The 32 hex digits are split as text, not decoded to 16 bytes first. Each half is therefore
    // 16 characters, the size of an AES-128 key and of a CBC vector.
    EXPECT_EQ(cipher.key, "e10adc3949ba59ab");
    EXPECT_EQ(cipher.iv, "be56e057f20f883e");
}

TEST(CloudManagerFields, PassphraseIsSixDigitsNewForEachManager) {
    const CloudManager first;
    const CloudManager second;
    for (const auto* manager : {&first, &second}) {
        EXPECT_EQ(manager->aseString().size(), 6u);
        EXPECT_TRUE(std::all_of(manager->aseString().begin(), manager->aseString().end(), ::isdigit));
    }
    // Two draws of a million agree once in a million runs.
    EXPECT_NE(first.aseString(), second.aseString());
}

// Slashes separate segments and stay, while the space, "?", "=" and "#" become %20, %3F, %3D and
// %23. A segment that is exactly "." or ".." refuses the whole method with an empty optional,
// wherever it stands; "..." is an ordinary name and passes.
TEST(CloudManagerAddress, MethodKeepsItsSlashesAndEncodesTheRest) {
    const struct {
        const char* method;
        std::optional<std::string> path;
    } cases[] = {
        {"a/b", "a/b"},
        {"playlist/get_list", "playlist/get_list"},
        {"a b/c?x=1#f", "a%20b/c%3Fx%3D1%23f"},
        {"../admin", std::nullopt},
        {"a/./b", std::nullopt},
        {"a/..", std::nullopt},
        {"a/.../b", "a/.../b"},
    };
    for (const auto& c : cases) EXPECT_EQ(CloudManager::methodPath(c.method), c.path) << c.method;
}

// What one run of the callback was given, copied so that it can be checked after the callback has
// returned, and the thread it ran on.
struct CloudCall {
    std::optional<plat::Dictionary> reply;
    std::optional<plat::UrlResponse> response;
    std::optional<plat::Error> error;
    std::thread::id thread;
};

class CloudManagerTest : public ::testing::Test {
protected:
    // Runs the main loop until the callback came and a little longer, so a
    // second call would show.
    std::vector<CloudCall> send(const plat::Dictionary& data, const std::string& method = "a/b",
                                std::int64_t version = 2, bool isDOduza = false,
                                const plat::Value& clientver = ApplicationInfo::appVersion()) const {
        // Shared with the callback, so a callback that comes after send() has given up still
        // writes to a living vector.
        auto calls = std::make_shared<std::vector<CloudCall>>();
        manager->sendRequestCloudData(
            {{"clientver", clientver}, {"uid", 42}, {"token", "tok en&=1"}, {"method", method}}, data, version, 10,
            isDOduza, [calls](const auto& reply, const auto& response, const auto& error) {
                calls->push_back({reply, response, error, std::this_thread::get_id()});
            });
        auto& loop = plat::RunLoop::main();
        // Not an ASSERT, because gtest's fatal checks need a function returning void. On a timeout
        // the vector comes back empty, so callers assert its size before they index it.
        EXPECT_TRUE(loop.runUntil([&] { return !calls->empty(); }, test::scaled(30s))) << "no callback";
        // The condition is never true, so the loop runs for the full 100 ms.
        loop.runUntil([] { return false; }, 100ms);
        EXPECT_LE(calls->size(), 1u) << "the callback ran more than once";
        for (const auto& call : *calls) EXPECT_EQ(call.thread, std::this_thread::get_id()) << "not on the main queue";
        return *calls;
    }

    // The order of these members matters: the configuration takes its addresses from the server,
    // and the manager is built last, with the configuration in place. They are destroyed in
    // reverse, the manager before the server.
    test::CloudLookupServer server;
    const test::ScopedDownloadConfig config{
        {{CloudManager::kCloudListKey, server.url("/cloudlist/")}, {CloudManager::kDOduzaKey, server.url("/doduza/")}}};
    const std::unique_ptr<CloudManager> manager = std::make_unique<CloudManager>();
};

TEST_F(CloudManagerTest, RequestIsSignedAndItsBodyEnciphered) {
    // The path is the configured address followed by "v", the version and the method:
    // "/cloudlist/" with version 2 and "a/b" gives "/cloudlist/v2/a/b".
    server.setScripts(plat::Value{{"/cloudlist/v2/a/b", plat::Value{{"json", plat::Value{{"status", 1}}}}}});
    const plat::Dictionary data{{"list", plat::Array{1, 2}}, {"name", "我的歌单"}};
    const auto calls = send(data);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reply, (plat::Dictionary{{"status", 1}}));
    EXPECT_FALSE(calls[0].error);
    EXPECT_EQ(calls[0].response->statusCode, 200);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const plat::Value& request = requests[0];
    EXPECT_EQ(request["path"].toString(), "/cloudlist/v2/a/b");
    std::vector<std::string> names;
    for (const auto& [name, values] : request["query"].dictionary()) names.push_back(name);
    std::sort(names.begin(), names.end());
    // The whole set of names is compared, so an added parameter fails as well as a missing one.
    // The uid and the token must not show up as parameters of their own; they are looked for
    // inside "p" below.
    EXPECT_EQ(names, (std::vector<std::string>{"appid", "clienttime", "clientver", "key", "mid", "p"}));
    const auto& query = request["query"];
    EXPECT_EQ(query["appid"][0].toString(), "1155");
    EXPECT_EQ(query["mid"][0].toString(), ApplicationInfo::machineID());
    EXPECT_EQ(query["clientver"][0].toString(), std::to_string(ApplicationInfo::appVersion()));
    const std::string clienttime = query["clienttime"][0].toString();
    ASSERT_FALSE(clienttime.empty());
    EXPECT_TRUE(std::all_of(clienttime.begin(), clienttime.end(), ::isdigit)) << clienttime;
    // The expected key is computed from the time that was sent, not from the clock now, so a
    // second passing in between cannot fail the test.
    EXPECT_EQ(query["key"][0].toString(), ApplicationInfo::getAppValidationKey(std::stoll(clienttime)));
    // "p" carries the manager's passphrase to the service, which needs it to decipher the body.
    // The token's space, "&" and "=" must arrive unchanged.
    EXPECT_EQ(request["p"], (plat::Value{{"aes", manager->aseString()}, {"uid", 42}, {"token", "tok en&=1"}}));
    EXPECT_EQ(plat::json::parse(request["body"].toString()), plat::Value(data));
}

TEST_F(CloudManagerTest, QueryValuesArePercentEncodedSoTheyAddNoParameters) {
    server.setScripts(plat::Value{{"/cloudlist/v2/a/b", plat::Value{{"json", plat::Value{{"status", 1}}}}}});
    ASSERT_EQ(send({}, "a/b", 2, false, "1&key=x y").size(), 1u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The "&" after the encoded value shows that the value ends there and the next real parameter
    // follows.
    EXPECT_NE(requests[0]["raw_query"].toString().find("clientver=1%26key%3Dx%20y&"), std::string::npos)
        << requests[0]["raw_query"].toString();
    EXPECT_EQ(requests[0]["query"]["clientver"], plat::Value(plat::Array{"1&key=x y"}));
    // Unencoded, the value would have added a second "key" to the query.
    EXPECT_EQ(requests[0]["query"]["key"].size(), 1u);
}

// Here the last flag of send() is true, which selects the address under kDOduzaKey instead of the
// cloud list's.
TEST_F(CloudManagerTest, EmptyDataSendsNoBodyAndDOduzaHasItsOwnAddress) {
    server.setScripts(plat::Value{{"/doduza/v1/list", plat::Value{{"json", plat::Value{{"status", 1}}}}}});
    const auto calls = send({}, "list", 1, true);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].reply);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"].toString(), "/doduza/v1/list");
    // An empty dictionary means no body at all. Enciphering "{}" would still have sent a padded
    // block of 16 bytes.
    EXPECT_EQ(requests[0]["body_length"].toInt(), 0);
}

TEST_F(CloudManagerTest, EveryReplyEndsInOneCallback) {
    // Only a JSON object becomes a reply. An array or a number deciphers well but gives server
    // error 30006. An object in clear text is accepted too, though the failed deciphering is
    // logged, and text that is not JSON gives client error 3840. With no body there is neither
    // reply nor error, so a caller can tell that case only by the response's status.
    const struct {
        const char* name;
        plat::Value script;
        std::optional<plat::Dictionary> reply;
        std::optional<std::pair<std::string, std::int64_t>> error;  // domain, code
        long status;                                                // 0: no response
        bool logged;  // "error:" at error level: the body did not decipher to JSON
    } cases[] = {
        {"enciphered object", plat::Value{{"json", plat::Value{{"status", 1}, {"data", plat::Array{}}}}},
         plat::Dictionary{{"status", 1}, {"data", plat::Array{}}}, std::nullopt, 200, false},
        {"enciphered array", plat::Value{{"json", plat::Array{1, 2}}}, std::nullopt,
         std::pair<std::string, std::int64_t>{kZQErrorDomainTypeServer, 30006}, 200, false},
        {"enciphered number", plat::Value{{"json", 7}}, std::nullopt,
         std::pair<std::string, std::int64_t>{kZQErrorDomainTypeServer, 30006}, 200, false},
        {"clear JSON object", plat::Value{{"text", "{\"status\":0,\"error_code\":20017}"}},
         plat::Dictionary{{"status", 0}, {"error_code", 20017}}, std::nullopt, 200, true},
        {"neither cipher nor JSON", plat::Value{{"text", "<html>bad gateway</html>"}, {"status", 502}}, std::nullopt,
         std::pair<std::string, std::int64_t>{kZQErrorDomainTypeClient, 3840}, 502, true},
        {"no body", plat::Value{{"status", 500}}, std::nullopt, std::nullopt, 500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setScripts(plat::Value{{"/cloudlist/v2/a/b", c.script}});
        // A capture for each row, begun before the request and read once the callback has come, so
        // the log lines belong to that row's request.
        test::CapturedLog log;
        ASSERT_TRUE(log.opened());
        const auto calls = send({{"k", "v"}});
        const std::string logText = log.text();
        EXPECT_EQ(logText.find("][sendRequestCloudData][") != std::string::npos, c.logged) << logText;
        EXPECT_EQ(logText.find("][Error:error:") != std::string::npos, c.logged) << logText;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].reply, c.reply);
        // Fatal, because the comparison below reads the error's domain and code.
        ASSERT_EQ(calls[0].error.has_value(), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(std::pair(calls[0].error->domain(), calls[0].error->code()), *c.error);
        }
        ASSERT_TRUE(calls[0].response);
        EXPECT_EQ(calls[0].response->statusCode, c.status);
    }
}

// A connection that closes without an answer must give an error, unlike the empty 500 answer
// above, which gives none.
TEST_F(CloudManagerTest, DroppedConnectionGivesTheTransportError) {
    server.setScripts(plat::Value{{"/cloudlist/v2/a/b", plat::Value{{"drop", true}}}});
    const auto calls = send({{"k", "v"}});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].reply);
    EXPECT_TRUE(calls[0].error);
}

// Joined to "/cloudlist/v2/", this method would resolve to "/admin". The refusal still comes
// through the callback, once and on the main thread, as send() checks for this call too.
TEST_F(CloudManagerTest, MethodLeavingTheVersionPathIsRefusedUnsent) {
    const auto calls = send({{"k", "v"}}, "../../admin");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].reply);
    EXPECT_EQ(calls[0].error->domain(), kZQErrorDomainTypeClient);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
