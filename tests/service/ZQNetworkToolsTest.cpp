/*
 * Checks the signed query strings that ZQNetworkTools builds against a separate Python
 * implementation, then the public values, the older unsigned query tail and the address that marks
 * a call's origin. The signing tests go through oracle, which sorts, encodes and signs the same
 * parameters in a child process; clientTimeIn hands it the one value that changes from call to
 * call. The UserManager singleton is shared, so the test that sets a user also puts the empty one
 * back.
 */
#include "service/signature/CallStackOrigin.h"
#include "service/signature/ZQNetworkTools.h"

#include "foundation/identity/ApplicationInfo.h"
#include "foundation/user/UserManager.h"
#include "platform/value/Json.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Python's hashlib and urllib.parse as the oracle of a signed query: the
// parameters (JSON, in any order), the application key and the body.
const char* const kOracle = R"(
import hashlib, json, sys, urllib.parse
params, key, body = json.loads(sys.argv[1]), sys.argv[2], sys.argv[3]
def text(v):
    if isinstance(v, bool): return "1" if v else "0"
    if isinstance(v, (dict, list)): return json.dumps(v, separators=(",", ":"), ensure_ascii=False)
    return str(v)
pairs = [(k, text(params[k]), isinstance(params[k], (bool, int, float))) for k in sorted(params)]
query = "&".join(k + "=" + (t if number else urllib.parse.quote(t, safe="")) for k, t, number in pairs)
signed = key + "".join(k + "=" + t for k, t, _ in pairs) + body + key
print("?" + query + "&signature=" + hashlib.md5(signed.encode()).hexdigest(), end="")
)";

// The arguments reach sys.argv in this order. Only the script's output comes back, so a script
// that fails gives a text that no expected query equals.
std::string oracle(const plat::Dictionary& params, const std::string& body = "") {
    return test::runProcess(
               {"python3", "-c", kOracle, plat::json::serialize(plat::Value(params)), ApplicationInfo::appKey(), body})
        .output;
}

// The clienttime a query carries; the oracle gets the same.
std::string clientTimeIn(const std::string& query) {
    const auto start = query.find("clienttime=");
    if (start == std::string::npos) return {};
    // Skips the 11 characters of "clienttime=" and stops before the next "&". With no "&" after it
    // the length becomes huge, and substr cuts it at the end of the query.
    return query.substr(start + 11, query.find('&', start) - start - 11);
}

}  // namespace

TEST(ZQNetworkTools, SignedQueriesMatchTheOracle) {
    const std::string mid = ApplicationInfo::machineID();
    const struct {
        const char* what;
        plat::Dictionary custom;
        bool cdn;
        plat::Dictionary sent;  // what the oracle signs, clienttime added when not CDN
    } cases[] = {
        {"sorted with the public keys",
         {{"b", "x y"}, {"a", 1}, {"c", true}},
         false,
         {{"b", "x y"}, {"a", 1}, {"c", true}, {"appid", "1155"}, {"clientver", "245"}, {"mid", mid}, {"dfid", "-"}}},
        {"custom appid replaced", {{"appid", "999"}}, true, {{"appid", "1155"}, {"clientver", "245"}}},
        {"dictionary as JSON",
         {{"q", plat::Value{{"k", plat::Array{1, "v w"}}}}},
         true,
         {{"q", plat::Value{{"k", plat::Array{1, "v w"}}}}, {"appid", "1155"}, {"clientver", "245"}}},
        {"null and bytes left out",
         {{"n", plat::Value::null()}, {"d", plat::Bytes{1}}, {"s", "&="}},
         true,
         {{"s", "&="}, {"appid", "1155"}, {"clientver", "245"}}},
    };
    for (const auto& c : cases) {
        std::string signature;
        const std::string query =
            ZQNetworkTools::signFillUrlCustomParameterDictionary(c.custom, std::nullopt, c.cdn, &signature);
        plat::Dictionary sent = c.sent;
        // The time is taken from the finished query, as a second reading of the clock could
        // differ. A CDN query carries none.
        if (!c.cdn) sent.set("clienttime", clientTimeIn(query));
        EXPECT_EQ(query, oracle(sent)) << c.what;
        // An MD5 in hex has 32 digits and the signature ends the query, so the out parameter must
        // equal the tail.
        EXPECT_EQ(query.substr(query.size() - 32), signature) << c.what;
    }
    const std::string query =
        ZQNetworkTools::signFillUrlCustomParameterDictionary({{"b", "x y"}, {"a", 1}}, std::nullopt, false, nullptr);
    EXPECT_NE(query.find("b=x%20y"), std::string::npos);
    // Found at 1 because "?" stands at 0; the public keys are sorted in among the custom ones.
    EXPECT_EQ(query.find("a=1&appid=1155&b=x%20y&clienttime="), 1u);
}

TEST(ZQNetworkTools, BodyAndEmptyParameters) {
    // These calls sign just what they are given: no public keys are added, with or without the CDN
    // flag, and the body enters the hash but not the query.
    EXPECT_EQ(ZQNetworkTools::fillUrlByAllParametersDictionary({}, std::nullopt, false, nullptr), oracle({}));
    EXPECT_EQ(ZQNetworkTools::fillUrlByAllParametersDictionary({}, "{\"a\":1}", false, nullptr),
              oracle({}, "{\"a\":1}"));
    EXPECT_EQ(ZQNetworkTools::fillUrlByAllParametersDictionary({{"k", "v"}}, "body", true, nullptr),
              oracle({{"k", "v"}}, "body"));
    EXPECT_EQ(oracle({}).substr(0, 12), "?&signature=");
}

TEST(ZQNetworkTools, HandleParamsChangesTheSignedSet) {
    const std::string query = ZQNetworkTools::signFillUrlCustomParameterDictionary(
        {{"a", "1"}}, std::nullopt, true, nullptr, [](plat::Dictionary& params) {
            // The callback sees the public keys already merged in and runs before the signing:
            // clientver is gone from the query and the hash, and z is in both.
            params.erase("clientver");
            params.set("z", "added");
        });
    EXPECT_EQ(query, oracle({{"a", "1"}, {"appid", "1155"}, {"z", "added"}}));
}

TEST(ZQNetworkTools, PublicValues) {
    EXPECT_EQ(ZQNetworkTools::urlPublicParameterDictionary(true),
              (plat::Dictionary{{"appid", "1155"}, {"clientver", "245"}}));
    const plat::Dictionary full = ZQNetworkTools::urlPublicParameterDictionary(false);
    EXPECT_EQ(full.size(), 5u);
    EXPECT_EQ(*full.find("dfid"), plat::Value("-"));
    EXPECT_EQ(*full.find("mid"), plat::Value(ApplicationInfo::machineID()));
    EXPECT_EQ(ZQNetworkTools::uuid(), ZQNetworkTools::imei());
    EXPECT_EQ(ZQNetworkTools::appGitVersion(), "0");
    EXPECT_EQ(ZQNetworkTools::appChannel(), "1009");
}

TEST(ZQNetworkTools, OldRequestTailEncodesTheUserValues) {
    const std::string mid = ApplicationInfo::machineID();
    EXPECT_EQ(ZQNetworkTools::zqCompleteOldRequestURLNeedQuestionMark(true, true),
              "?token=&userid=0&mid=" + mid + "&dfid=-&appid=1155&clientver=245");
    // Unencoded, this token would add a second userid to the query; its "&" and "=" must come out
    // as %26 and %3D.
    UserManager::shared().userChange(42, false, 0, "", "", "t&userid=1", 0, 0, 0);
    EXPECT_EQ(ZQNetworkTools::zqCompleteOldRequestURLNeedQuestionMark(false, false),
              "token=t%26userid%3D1&userid=42&mid=" + mid + "&dfid=-");
    // The singleton outlives this test; without this, later tests in the process would still see
    // user 42.
    UserManager::shared().userChange(0, false, 0, "", "", "", 0, 0, 0);
}

TEST(ZQNetworkTools, OriginIsTheOutermostFrameOfOurCode) {
    // The last line that belongs to one of our modules wins: main's 0xdef, not the inner 0xabc.
    // The result drops the 0x, and it is empty when no line qualifies.
    const struct {
        std::vector<std::string> lines;  // innermost first
        std::string address;
    } cases[] = {
        {{"/lib/libfoo.so(+0x1) [0x1111]", "/usr/bin/plimo(f+0x2) [0xabc]", "/usr/bin/plimo(main+0x3) [0xdef]",
          "/lib/libc.so.6(__libc_start_main+0xea) [0x7f00]"},
         "def"},
        {{"/usr/lib/libmobilep2p.so(g+0x9) [0x42a]", "/lib/libc.so.6(+0x1) [0x7f]"}, "42a"},
        {{"/lib/libfoo.so(+0x1) [0x1111]", "/lib/libc.so.6(+0x1) [0x7f]"}, ""},
        {{"plimo without an address"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(originFrameAddress(c.lines), c.address);
    // This program is named as our modules are, so its own frames count.
    const std::string own = ZQNetworkTools::zqRequestOriginCall();
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(own.find_first_not_of("0123456789abcdef"), std::string::npos) << own;
}
