/*
 * Exercises StatisticsProtocol without a manager: key exchange, enciphered uploads, failures,
 * several ways to one host, logging and the signing of requests. The helpers exchange() and
 * upload() start a call, run the main loop until its completion has come and return the arguments
 * as a result to compare. An exchange leaves the cookie, upload password and time delta in the
 * protocol, so it has to succeed before an upload; without a cookie a batch is dropped and no
 * completion follows. The server checks each request itself and lists what is wrong under
 * "problems". The last two tests need no server and compare signatures with Python's.
 */
#include "service/statistics/StatisticsProtocol.h"

#include "foundation/LogFolder.h"
#include "foundation/crypto/HexText.h"
#include "foundation/crypto/Md5.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/log/LogAppender.h"
#include "platform/runloop/RunLoop.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

#include "StatisticsServer.h"
#include "WaySamples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Holds the arguments of a key or an upload completion, which share one shape, so both can be
// collected alike.
struct StatisticsResult {
    bool flag = false;  // data received, or answered
    std::int64_t code = 0;
    std::optional<plat::Error> error;
};

const std::string kStatisticsGuid = "5c8e0d1a2b3f4e6a9b7c0d1e2f3a4b5c";

// Sets the user fields as well, because a mail has an empty title without them and the server
// reads a title for each mail of a batch.
std::shared_ptr<const Mail> filedMail(std::int64_t type, const plat::Dictionary& values) {
    const auto mail = Mail::makeJsonMail(type, values);
    mail->setUserInfo(123456789, 3);
    return mail;
}

// A key pair, a server checking against this installation's values, and a
// protocol pointed at it with its public key.
class StatisticsProtocolTest : public ::testing::Test {
protected:
    // The guid is a parameter so that a derived fixture can change it before the uuid and the
    // server's expected values are worked out from it.
    explicit StatisticsProtocolTest(std::string guid = kStatisticsGuid)
        : guid_(std::move(guid)),
          uuid_(md5(guid_ + ApplicationInfo::machineID())),
          keyFile_("PLIMO_PUBLIC_KEY_FILE", keys_.publicKey().string()),
          server_(keys_, ApplicationInfo::appKey(),
                  plat::Value{{"uuid", uuid_},
                              {"appid", ApplicationInfo::appID()},
                              {"appVersion", ApplicationInfo::appVersion()},
                              {"channel", kChannel},
                              {"systemName", ApplicationInfo::systemName()},
                              {"guid", guid_},
                              {"mid", ApplicationInfo::machineID()}}) {}

    void SetUp() override {
        ASSERT_TRUE(keys_.ok());
        ASSERT_NE(server_.port(), 0);
        // Made after the checks above, since its addresses contain the server's port.
        protocol_ = makeProtocol(uuid_);
    }

    // Gives a protocol with no key or cookie yet. Tests call it for a clean start in each case, or
    // to pass a uuid of their own.
    std::shared_ptr<StatisticsProtocol> makeProtocol(const std::string& uuid) const {
        StatisticsProtocolInfo info;
        info.appID = ApplicationInfo::appID();
        info.channelID = kChannel;
        info.appKey = ApplicationInfo::appKey();
        info.publicKey = ApplicationInfo::publicKey();
        info.uuid = uuid;
        info.guid = guid_;
        info.mid = ApplicationInfo::machineID();
        info.keyGenURL = server_.url("/keygen");
        info.postDataURL = server_.url("/collect");
        info.postApmURL = server_.url("/apm");
        return StatisticsProtocol::initWithChannelID(kChannel, info, manager_);
    }

    StatisticsResult exchange() { return exchange(*protocol_); }
    static StatisticsResult exchange(StatisticsProtocol& protocol) {
        std::vector<StatisticsResult> results;
        // Checks that completions arrive on the main thread, which is also the thread that runs
        // the loop and reads `results`.
        protocol.requestKey([&](bool data, std::int64_t code, const std::optional<plat::Error>& error) {
            EXPECT_TRUE(plat::RunLoop::isMainThread());
            results.push_back({data, code, error});
        });
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return !results.empty(); }, test::scaled(30s)))
            << "no key exchange result";
        // A default result has code 0 and would look like a success, but the expectation above has
        // already failed the test by then.
        return results.empty() ? StatisticsResult{} : results.front();
    }

    // Runs the main loop until `count` completions have come.
    std::vector<StatisticsResult> upload(bool isApm, std::int64_t timeStamp, std::int64_t preTimeStamp,
                                         const StatisticsProtocol::Mails& mails, std::size_t count = 1) {
        return upload(*protocol_, isApm, timeStamp, preTimeStamp, mails, count);
    }
    static std::vector<StatisticsResult> upload(StatisticsProtocol& protocol, bool isApm, std::int64_t timeStamp,
                                                std::int64_t preTimeStamp, const StatisticsProtocol::Mails& mails,
                                                std::size_t count = 1) {
        std::vector<StatisticsResult> results;
        protocol.postData(isApm, timeStamp, preTimeStamp, mails, 0,
                          [&](bool answered, std::int64_t code, const std::optional<plat::Error>& error) {
                              EXPECT_TRUE(plat::RunLoop::isMainThread());
                              results.push_back({answered, code, error});
                          });
        // A batch completes once for each way that answers or fails, so the caller says how many
        // completions to wait for. The callers then check the size, which catches a surplus that
        // landed in the same run.
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return results.size() >= count; }, test::scaled(30s)))
            << results.size() << " upload results";
        return results;
    }

    static constexpr std::int64_t kChannel = 1009;
    // The order matters: uuid_ is computed from guid_, and server_ takes guid_, uuid_ and keys_.
    const std::string guid_;
    const std::string uuid_;
    const test::StatisticsKeyPair keys_;
    const test::ScopedEnv keyFile_;
    test::StatisticsServer server_;
    const test::ScopedAckEntity ways_;
    const std::shared_ptr<ZQRequesterStrategyManager> manager_ = ZQRequesterStrategyManager::create();
    std::shared_ptr<StatisticsProtocol> protocol_;
};

}  // namespace

TEST_F(StatisticsProtocolTest, ExchangedKeyCarriesSignedEncipheredBatches) {
    // The server's clock is 120 s behind, so the delta, local time less server time, is +120.
    server_.setKeyScripts({plat::Value{{"kind", "ok"}, {"servertime_offset", -120}}});
    server_.setUploadScripts({plat::Value{{"errcode", 0}}, plat::Value{{"errcode", 7}}, plat::Value{{"text", "fine"}}});
    const StatisticsResult key = exchange();
    EXPECT_TRUE(key.flag);
    EXPECT_EQ(key.code, 0);
    EXPECT_FALSE(key.error);
    // Two seconds of room for whole-second rounding and for the time the exchange takes.
    EXPECT_NEAR(static_cast<double>(protocol_->timeDelta()), 120, 2);
    ASSERT_TRUE(protocol_->cookie());
    // The stored upload password can be derived again from the fields that the exchange left
    // behind.
    EXPECT_EQ(protocol_->dynamicPassword(), protocol_->generateDynamicPassword());

    const auto exchanged = server_.requests();
    ASSERT_EQ(exchanged.size(), 1u);
    EXPECT_EQ(exchanged[0]["problems"], plat::Value(plat::Array{})) << exchanged[0];
    EXPECT_EQ(exchanged[0]["names"], plat::Value(plat::Array{"_t", "appid", "s", "sign"}));
    EXPECT_EQ(exchanged[0]["method"], plat::Value("GET"));
    EXPECT_EQ(exchanged[0]["client"], plat::Value(protocol_->clientRandomString()));

    // Text outside ASCII, a nested array and an empty dictionary, so that byte lengths and
    // structure have to survive the enciphering.
    const StatisticsProtocol::Mails batch{filedMail(30033, {{"a", 7}, {"action", "退出"}}),
                                          filedMail(11, {{"type", 5500}, {"para", plat::Array{1, 2}}}),
                                          filedMail(42, {})};
    const std::int64_t ts = 1700000000;
    const auto first = upload(false, ts, 0, batch);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].flag);
    EXPECT_EQ(first[0].code, 0);

    // Passing an earlier time stamp makes this a retry, which adds `t2` to the request. A 0 in
    // that place, as in the call above, leaves the field out.
    const auto retried = upload(true, ts + 30, ts, {batch[1]});
    ASSERT_EQ(retried.size(), 1u);
    EXPECT_TRUE(retried[0].flag);
    // The server's code is handed on unchanged. The flag only tells that an answer came, not that
    // the batch was accepted.
    EXPECT_EQ(retried[0].code, 7);
    const auto text = upload(false, ts, 0, {batch[2]});
    ASSERT_EQ(text.size(), 1u);
    EXPECT_TRUE(text[0].flag);
    EXPECT_EQ(text[0].code, 0) << "an answer that is not JSON counts as code 0";

    const auto requests = server_.requests();
    // One key exchange and three uploads.
    ASSERT_EQ(requests.size(), 4u);
    const std::int64_t delta = protocol_->timeDelta();
    const plat::Value& collect = requests[1];
    EXPECT_EQ(collect["problems"], plat::Value(plat::Array{})) << collect;
    EXPECT_EQ(collect["path"], plat::Value("/collect"));
    EXPECT_EQ(collect["method"], plat::Value("POST"));
    EXPECT_EQ(collect["names"], plat::Value(plat::Array{"_t", "appid", "cookie", "sign"}));
    // With a delta of 120 the field reads 1699999880.
    EXPECT_EQ(collect["fields"]["_t"], plat::Value(std::to_string(ts - delta)));
    EXPECT_EQ(collect["fields"]["cookie"], plat::Value(*protocol_->cookie()));
    ASSERT_EQ(collect["mails"].size(), 3u);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(collect["mails"][i]["content"], plat::Value(batch[i]->json())) << i;
        // The six title fields as numbers: content length, mail type, code type, time stamp, user
        // ID and VIP type.
        EXPECT_EQ(collect["mails"][i]["title"], plat::Value(plat::Array{batch[i]->contentLength(), batch[i]->mailType(),
                                                                        3, batch[i]->timeStamp(), 123456789, 3}))
            << i;
    }
    EXPECT_TRUE(collect["head"].toString().starts_with("100\t3\t" + uuid_ + "\t0\t"));

    const plat::Value& apm = requests[2];
    EXPECT_EQ(apm["problems"], plat::Value(plat::Array{})) << apm;
    EXPECT_EQ(apm["path"], plat::Value("/apm"));
    EXPECT_EQ(apm["names"], plat::Value(plat::Array{"_t", "appid", "cookie", "sign", "t2"}));
    // The retry is stamped 30 s later: `_t` is 1699999910 for a delta of 120, and `t2` is
    // 1699999880, the `_t` of the first batch.
    EXPECT_EQ(apm["fields"]["_t"], plat::Value(std::to_string(ts + 30 - delta)));
    EXPECT_EQ(apm["fields"]["t2"], plat::Value(std::to_string(ts - delta)));
    EXPECT_EQ(requests[3]["problems"], plat::Value(plat::Array{})) << requests[3];
}

namespace {

class StatisticsProtocolNoGuidTest : public StatisticsProtocolTest {
protected:
    StatisticsProtocolNoGuidTest() : StatisticsProtocolTest("") {}
};

}  // namespace

TEST_F(StatisticsProtocolNoGuidTest, AnEmptyGuidLeavesTheNinthHeadFieldEmpty) {
    ASSERT_EQ(exchange().code, 0);
    const auto answers = upload(false, 1700000000, 0, {filedMail(5, {{"k", 1}})});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].flag);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["problems"], plat::Value(plat::Array{})) << requests[1];
    // Two tabs in a row: the field keeps its place, so the ones after it do not move up.
    EXPECT_NE(requests[1]["head"].toString().find("\t" + ApplicationInfo::systemName() + "\t\t"), std::string::npos);
}

// Each row fails the second of three exchanges and says what is left of the first. The fields are
// stored one by one, the server string before the cookie. A missing server string therefore stops
// the reading while the old cookie still stands, and a missing cookie is noticed when the new
// server string is already stored.
TEST_F(StatisticsProtocolTest, FailedExchangesKeepOrClearFieldsAsTheyWereRead) {
    const struct {
        const char* what;
        plat::Value script;
        std::string serverString;  // kept, cleared or new
        bool cookieKept;
    } cases[] = {
        {"not JSON", plat::Value{{"kind", "not_json"}}, "kept", true},
        {"status 0", plat::Value{{"kind", "status0"}}, "kept", true},
        {"errcode 5", plat::Value{{"kind", "errcode5"}}, "kept", true},
        {"data not Base64", plat::Value{{"kind", "bad_base64"}}, "kept", true},
        {"enciphered under another key", plat::Value{{"kind", "wrong_key"}}, "kept", true},
        {"503 with a JSON body", plat::Value{{"kind", "http503"}}, "kept", true},
        {"no serverstr", plat::Value{{"kind", "ok"}, {"omit", plat::Array{"serverstr"}}}, "cleared", true},
        {"no cookie", plat::Value{{"kind", "ok"}, {"omit", plat::Array{"cookie"}}}, "new", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<StatisticsProtocol> protocol = makeProtocol(uuid_);
        // The third answer is used only when the cookie was lost. In the other rows it stays
        // unused, and the next row replaces the list.
        server_.setKeyScripts({plat::Value{{"kind", "ok"}}, c.script, plat::Value{{"kind", "ok"}, {"n", c.what}}});
        ASSERT_EQ(exchange(*protocol).code, 0);
        const auto serverString = protocol->serverRandomString();
        const auto cookie = protocol->cookie();
        const auto password = protocol->dynamicPassword();

        const StatisticsResult failed = exchange(*protocol);
        // Data did arrive, so the flag is true although the exchange failed; the code of -1 is
        // what marks the failure.
        EXPECT_TRUE(failed.flag);
        EXPECT_EQ(failed.code, -1);
        // Read the two checks together: "new" means a string that differs from the first one,
        // "cleared" means none at all. In the "no cookie" row, for example, the strings differ and
        // one is present.
        EXPECT_EQ(protocol->serverRandomString() == serverString, c.serverString == "kept");
        EXPECT_EQ(protocol->serverRandomString().has_value(), c.serverString != "cleared");
        EXPECT_EQ(protocol->cookie(), c.cookieKept ? cookie : std::nullopt);
        // Holds even where the server string has changed, so an upload after a failed refresh
        // still uses a key the server knows.
        EXPECT_EQ(protocol->dynamicPassword(), password) << "the upload key changes only on success";

        const std::size_t before = server_.requests().size();
        if (c.cookieKept) {
            // The upload goes on under the key of the last good exchange.
            const auto answers = upload(*protocol, false, 1700000000, 0, {filedMail(1, {{"k", 1}})});
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_TRUE(answers[0].flag);
            const auto requests = server_.requests();
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back()["problems"], plat::Value(plat::Array{})) << requests.back();
            continue;
        }
        // Calls postData directly, because upload() would wait for a completion that never comes.
        bool called = false;
        protocol->postData(false, 1700000000, 0, {filedMail(1, {{"k", 1}})}, 0,
                           [&](bool, std::int64_t, const std::optional<plat::Error>&) { called = true; });
        EXPECT_EQ(server_.requests().size(), before) << "no cookie: nothing is sent";
        // The next successful exchange lets uploads through again.
        ASSERT_EQ(exchange(*protocol).code, 0);
        // Checked after the exchange has run the main loop, so a completion that was merely late
        // would have been seen.
        EXPECT_FALSE(called) << "no completion for a dropped upload";
        const auto answers = upload(*protocol, false, 1700000000, 0, {filedMail(1, {{"k", 2}})});
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(answers[0].flag);
        EXPECT_EQ(server_.requests().back()["problems"], plat::Value(plat::Array{})) << server_.requests().back();
    }
}

TEST_F(StatisticsProtocolTest, SilenceFailsTheExchangeAfterTheTimeOut) {
    server_.setKeyScripts({plat::Value{{"kind", "silence"}}});
    protocol_->setRequestTimeout(1);
    const StatisticsResult result = exchange();
    // Nothing arrived, so here the flag is false and an error is given, unlike the failures above
    // where data came but could not be used.
    EXPECT_FALSE(result.flag);
    EXPECT_EQ(result.code, -1);
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(protocol_->cookie());
}

TEST_F(StatisticsProtocolTest, AUuidTooShortForTheIvFailsTheExchange) {
    // Fifteen characters. The failure comes back through the completion with code -1, as for a bad
    // answer, and no cookie is stored.
    const auto protocol = makeProtocol("0123456789abcde");
    EXPECT_EQ(exchange(*protocol).code, -1);
    EXPECT_FALSE(protocol->cookie());
}

TEST_F(StatisticsProtocolTest, EveryWaysAnswerReachesTheUploadCompletion) {
    // The local-DNS way goes to 127.0.0.3, where nothing listens; the plain way answers.
    const test::ScopedAckEntity twoWays({.localDns = {test::wayListItem("127.0.0.1", {"127.0.0.3"})}});
    const auto protocol = makeProtocol(uuid_);
    const StatisticsResult key = exchange(*protocol);
    EXPECT_EQ(key.code, 0) << "a refused way without data is not the exchange's answer";
    // The exchange has taught the requester that the plain way works. That is forgotten so that
    // the upload tries the refused way again.
    ASSERT_TRUE(test::forgetWaysOnceStored(*manager_, "127.0.0.1")) << "the exchange's way was never stored";

    const auto answers = upload(*protocol, false, 1700000000, 0, {filedMail(1, {{"k", 1}})}, 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].flag);
    // The code is 0 here too, so a caller has to look at the flag before it takes code 0 for a
    // confirmation.
    EXPECT_EQ(answers[0].code, 0);
    EXPECT_TRUE(answers[0].error);
    EXPECT_TRUE(answers[1].flag);
    EXPECT_EQ(answers[1].code, 0);
    EXPECT_FALSE(answers[1].error);
}

TEST_F(StatisticsProtocolTest, TheLogHoldsNoSecret) {
    const test::TempDir logFolder;
    auto& appender = applog::LogAppender::shared();
    // The most detailed level in use here, so that lines which would stay out at Info are searched
    // as well.
    appender.setLevel(applog::LogLevel::Debug);
    ASSERT_TRUE(appender.open(logFolder.path(), "plimo"));
    // Without a cookie the batch is dropped with one line.
    protocol_->postData(false, 1700000000, 0, {filedMail(1, {{"k", 1}})}, 0,
                        [](bool, std::int64_t, const std::optional<plat::Error>&) { ADD_FAILURE() << "completion"; });
    ASSERT_EQ(exchange().code, 0);
    ASSERT_EQ(upload(false, 1700000000, 0, {filedMail(1, {{"k", 1}})}).size(), 1u);
    // A failed exchange writes lines of its own, which have to keep the same values out.
    server_.setKeyScripts({plat::Value{{"kind", "not_json"}}});
    ASSERT_EQ(exchange().code, -1);
    appender.close();
    const std::string log = test::readLogFolder(logFolder.path());

    // These lines have to be there. Without them the search below would also pass on an empty log.
    EXPECT_NE(log.find("[log tag ]"), std::string::npos) << log;
    EXPECT_NE(log.find("Error:error occured :cockie is nil"), std::string::npos) << log;
    EXPECT_NE(log.find("/keygen"), std::string::npos) << "the endpoint's path is named";
    // The failed exchange leaves cookie, server string and upload password as they were, so these
    // are the values that the logged upload used.
    const std::string secrets[] = {*protocol_->cookie(),         protocol_->clientRandomString(),
                                   protocol_->dynamicPassword(), *protocol_->serverRandomString(),
                                   ApplicationInfo::appKey(),    "sign="};
    for (const std::string& secret : secrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(StatisticsSignedRequest, QueryIsSortedEscapedAndSigned) {
    // Given out of order, with characters that need escaping and some that do not.
    const plat::Dictionary parameters{{"t2", 4},       {"s", "ab+/=?"},   {"length", 3}, {"cookie", "c &#%é[]"},
                                      {"appid", 1155}, {"_t", 1700000000}};
    const plat::UrlRequest request = StatisticsProtocol::generateURL("http://h.test/p", parameters, "key", {},
                                                                     StatisticsProtocol::kRequestTimeoutSeconds);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeoutInterval, 10);
    ASSERT_TRUE(request.url.starts_with("http://h.test/p?"));

    // The signature is taken over the plain text: names and values joined in sorted order, then
    // the key, so the text begins "_t1700000000appid1155". Escaping comes afterwards and leaves
    // "/" and "?" as they are: "ab+/=?" becomes "ab%2B/%3D?".
    const char* oracle =
        "import hashlib, sys, urllib.parse\n"
        "q = lambda s: urllib.parse.quote(s, safe='/?')\n"
        "p = dict(_t='1700000000', appid='1155', cookie='c &#%\\u00e9[]', length='3', s='ab+/=?', t2='4')\n"
        "text = ''.join(k + p[k] for k in sorted(p))\n"
        "p['sign'] = hashlib.md5((text + 'key').encode()).hexdigest()\n"
        "print('&'.join(q(k) + '=' + q(p[k]) for k in sorted(p)), end='')\n";
    const auto expected = test::runProcess({"python3", "-c", oracle});
    ASSERT_EQ(expected.exitCode, 0);
    // The first "?" separates the query; the one inside the value of `s` comes later and is part
    // of the comparison.
    EXPECT_EQ(request.url.substr(request.url.find('?') + 1), expected.output);
}

TEST(StatisticsSignedRequest, SignHashesTheKeyThenEveryBodyByte) {
    const std::string text = "_t5appid1155";
    EXPECT_EQ(StatisticsProtocol::generateSign(text, "key", {}), md5(text + "key"));
    // Zero bytes at the start, in the middle and at the end: code that took the body for a C
    // string would stop too early.
    const plat::Bytes body{0x00, 0x41, 0x00, 0xff, 0x00};
    // The body is passed as hexadecimal text, because a program argument cannot contain zero
    // bytes.
    const auto expected = test::runProcess(
        {"python3", "-c",
         "import hashlib, sys; print(hashlib.md5(sys.argv[1].encode() + bytes.fromhex(sys.argv[2])).hexdigest(), end='')",
         text + "key", lowerHex(body)});
    ASSERT_EQ(expected.exitCode, 0);
    EXPECT_EQ(StatisticsProtocol::generateSign(text, "key", body), expected.output);
    // A body cut off after two bytes has to give another signature, so the bytes after the second
    // zero count too.
    EXPECT_NE(StatisticsProtocol::generateSign(text, "key", plat::Bytes{0x00, 0x41}), expected.output);
}
