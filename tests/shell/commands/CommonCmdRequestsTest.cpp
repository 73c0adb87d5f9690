/*
 * Checks the subcommands of command 11 that send web requests, give identity values, digest data,
 * write log lines and file statistics records. Tests post a page message, then compare the reply
 * and, where there is one, the trace left outside: the request log of a local python server, a
 * digest by hashlib, a decryption by openssl, a mail box or a log folder. Immediate answers are
 * read with now, while web requests go through later, which pumps the main run loop until the
 * reply comes. The fixture swaps in a handler that may connect to loopback addresses, and some
 * tests replace it to check the address filter itself. The statistics manager is set up once and
 * keeps its mails for the whole process.
 */
#include "CommandElevenTest.h"

#include "foundation/LogFolder.h"
#include "foundation/LogHelper.h"
#include "foundation/config/ZQConfigEntity.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/log/LogAppender.h"
#include "platform/files/AtomicFile.h"
#include "platform/net/PublicAddress.h"
#include "platform/net/Reachability.h"
#include "platform/runloop/Clock.h"
#include "service/WaySamples.h"
#include "service/http/ZQRequesterStrategyManager.h"
#include "service/statistics/StatisticsManager.h"
#include "shell/ShellCmdHandlerServices.h"

#include "support/ChildProcess.h"
#include "support/FuzzSeeds.h"
#include "support/Process.h"
#include "support/RequestLog.h"
#include "support/ScopedEnv.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <chrono>
#include <map>
#include <set>

using namespace std::chrono_literals;
using plat::Value;

namespace {

/// page_request_server.py: 127.0.0.1 and 127.0.0.2 on one port.
class PageRequestServer {
public:
    PageRequestServer()
        : process_({"/usr/bin/python3", std::string(PLIMO_SOURCE_DIR) + "/tests/shell/commands/page_request_server.py",
                    (folder_ / "requests.log").string()}) {
        // The server prints its port as its first line, and stoi stops at the line break:
        // "51234\n" gives 51234. If that line does not come, the port stays 0, which the tests
        // assert against before they go on.
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Reads the log file anew on each call, so a test asks again after each exchange.
    std::vector<Value> requests() const { return test::readRequestLog(folder_ / "requests.log"); }

private:
    // Declared before the process, whose arguments name a file in it. Members go in reverse order,
    // so the process ends before its folder is removed.
    test::TempDir folder_;
    test::ChildProcess process_;
    int port_ = 0;
};

/// The MD5 text that python's hashlib gives for the UTF-8 text.
std::string hashlibMd5(const std::string& text) {
    // The text travels as a process argument, so quotes and spaces need no escaping. The script
    // writes no line break, and the output is the bare digest.
    return test::runProcess({"/usr/bin/python3", "-c",
                             "import hashlib, sys; sys.stdout.write(hashlib.md5(sys.argv[1].encode()).hexdigest())",
                             text})
        .output;
}

/// The shared statistics manager, set up once for the process. Its key
/// exchange goes to a closed loopback port, so no batch ever leaves and
/// every mail stays in its box for the tests to read.
StatisticsManager& statisticsManager() {
    // A function-local static runs its initializer once, at the first call, so several tests can
    // ask for the manager without setting it up again.
    static const bool setUp = [] {
        const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::closedPort());
        // Must be in place before the init call below, so that the manager finds the closed port
        // and no real host.
        ZQConfigEntity::shared().setDownloadConfig({{"NetworkOptionCollectGenKey", nowhere + "/keygen"},
                                                    {"NetworkOptionCollect", nowhere + "/collect"},
                                                    {"NetworkOptionAPM", nowhere + "/apm"}});
        StatisticsManager::shared().initWithChannelID(
            ApplicationInfo::appChannelID(), "0f6c1d2e3a4b5c6d7e8f9a0b1c2d3e4f", ApplicationInfo::publicKey(),
            ApplicationInfo::appID(), ApplicationInfo::appKey(), ApplicationInfo::machineID(), std::nullopt);
        // The configuration is shared by the process, so it is emptied again for the tests that
        // follow.
        ZQConfigEntity::shared().setDownloadConfig({});
        return true;
    }();
    (void)setUp;
    return StatisticsManager::shared();
}

/// The mail in the box whose JSON holds "mark": `mark`.
std::shared_ptr<const Mail> mailMarked(const MailBox& box, const std::string& mark) {
    // Mails of earlier tests stay in the box, so a mail is found by its mark and not by its
    // position. The caller gets null when no mail has it, and a mark used twice would give the
    // first match.
    for (const auto& [stamp, mails] : box.mailsBuffer()) {
        for (const auto& mail : mails) {
            if (const Value* found = mail->json().find("mark"); found && *found == Value(mark)) return mail;
        }
    }
    return nullptr;
}

/// The loopback servers of these tests stand in for the service's public hosts.
bool publicOrLoopback(const sockaddr& address) {
    return plat::isPublicUnicastAddress(address) ||
           (address.sa_family == AF_INET &&
            (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127);
}

class CommonCmdRequestsTest : public test::CommandElevenTest {
protected:
    void SetUp() override {
        MainFormPageTest::SetUp();
        // Without this handler the requests to the python server would be refused, as the test
        // with the unchanged services shows.
        useHandlerWhoseRequestsReach(publicOrLoopback);
        openMainForm();
        // The ways of 127.0.0.1: the local-DNS way to 127.0.0.2, then the host itself.
        ZQRequesterStrategyManager::shared()->removeAll();
        // Pins the reachability, so the results do not hang on the network state of the machine;
        // TearDown lifts it again.
        plat::Reachability::shared().setOverride(2);
    }
    void TearDown() override {
        plat::Reachability::shared().setOverride(std::nullopt);
        ZQRequesterStrategyManager::shared()->removeAll();
        removeHandlers();
        MainFormPageTest::TearDown();
    }

    // Empties the chain from the front, taking the first entry afresh each time because a removal
    // changes the container.
    static void removeHandlers() {
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
    }
    /// Files a new handler whose page requests connect where `destinations` allows.
    static void useHandlerWhoseRequestsReach(plat::UrlRequest::ConnectFilter destinations) {
        // The old handler has to go first, or it would stay in the chain with its own filter.
        removeHandlers();
        // A copy, so the filter set here reaches just the handler filed below and leaves the
        // shell's services as they are.
        auto services = shellCmdHandlerServices();
        services.pageRequestDestinations = std::move(destinations);
        cmdChainService(services)->addCmdHandler("CommonCmdHandler");
    }

    /// The reply the page got later, once the main loop delivered it.
    Value later(CommonCmd subCmd, const Value& params) {
        // The wait uses EXPECT because gtest's fatal assertions need a function that returns void.
        // After a timeout the caller therefore still gets a value, and its own comparison fails as
        // well.
        const auto reply = send(subCmd, params);
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return reply->answered; }, test::scaled(60s)))
            << params << " was never answered";
        // Give a second answer the chance to arrive: none may.
        plat::RunLoop::main().runUntil([] { return false; }, 200ms);
        EXPECT_EQ(reply->calls, 1) << params;
        return reply->value;
    }

    const test::ScopedAckEntity ways_{{.localDns = {test::wayListItem("127.0.0.1", {"127.0.0.2"})}}};
};

TEST_F(CommonCmdRequestsTest, EveryMissingOrWrongParameterIsAnsweredAtOnce) {
    // Ajax treats a lack of type, url or params, and a url that is no string, alike, but answers
    // an array as params with an error code. Encryption tells missing data from data of the wrong
    // kind, and a missing type from an unknown one. The Performance msg texts are compared
    // character by character, so their odd wording has to stay.
    const struct {
        CommonCmd subCmd;
        Value params;
        Value reply;
    } cases[] = {
        {CommonCmd::Ajax, Value{{"url", "http://127.0.0.1/"}, {"params", plat::Dictionary{}}},
         Value{{"message", "参数为空"}}},
        {CommonCmd::Ajax, Value{{"type", "get"}, {"params", plat::Dictionary{}}}, Value{{"message", "参数为空"}}},
        {CommonCmd::Ajax, Value{{"type", "get"}, {"url", "http://127.0.0.1/"}}, Value{{"message", "参数为空"}}},
        {CommonCmd::Ajax, Value{{"type", "get"}, {"url", 5}, {"params", plat::Dictionary{}}},
         Value{{"message", "参数为空"}}},
        {CommonCmd::Ajax, Value{{"type", "get"}, {"url", "http://127.0.0.1/"}, {"params", plat::Array{1}}},
         Value{{"errorCode", -1}, {"msg", "paramsID参数不对"}}},
        {CommonCmd::TerminalConfig, Value{}, Value{{"status", false}, {"msg", "keys不存在"}}},
        {CommonCmd::TerminalConfig, Value{{"keys", "mid"}}, Value{{"status", false}, {"msg", "keys不存在"}}},
        {CommonCmd::Statistics, Value{}, Value{{"status", false}, {"msg", "params不存在"}}},
        {CommonCmd::Statistics, Value{{"data", "x"}}, Value{{"status", false}, {"msg", "params不存在"}}},
        {CommonCmd::Encryption, Value{{"type", "md5"}}, Value{{"status", false}, {"msg", "data不存在"}, {"data", ""}}},
        {CommonCmd::Encryption, Value{{"data", plat::Array{1}}, {"type", "md5"}},
         Value{{"status", false}, {"msg", "data格式不正确"}, {"data", ""}}},
        {CommonCmd::Encryption, Value{{"data", "x"}}, Value{{"status", false}, {"msg", "type不存在"}, {"data", ""}}},
        {CommonCmd::Encryption, Value{{"data", "x"}, {"type", "sha1"}},
         Value{{"status", false}, {"msg", "type类型不正确"}, {"data", ""}}},
        {CommonCmd::Log, Value{{"type", "info"}}, Value{{"status", false}, {"msg", "data为空"}}},
        {CommonCmd::Log, Value{{"data", "x"}}, Value{{"status", false}, {"msg", "type为空"}}},
        {CommonCmd::Performance, Value{{"type", 1}}, Value{{"status", false}, {"msg", "data这空"}}},
        {CommonCmd::Performance, Value{{"data", "text"}, {"type", 1}}, Value{{"status", false}, {"msg", "data这空"}}},
        {CommonCmd::Performance, Value{{"data", Value{{"a", 1}}}}, Value{{"status", false}, {"msg", "type 为空"}}},
        {CommonCmd::Performance, Value{{"data", Value{{"a", 1}}}, {"type", plat::Array{}}},
         Value{{"status", false}, {"msg", "type 为空"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(now(c.subCmd, c.params), c.reply) << commandNumber(c.subCmd) << " " << c.params;
}

TEST_F(CommonCmdRequestsTest, RequestsOnlyForWebUrlsAndNothingIsSentForOthers) {
    const PageRequestServer server;
    ASSERT_NE(server.port(), 0);
    // The last url has the right scheme but no host. The other three are refused for their scheme.
    for (const char* url : {"file:///etc/passwd", "ftp://x", "adzip://y.plimo.com/index.html", "http://"}) {
        // Using now also proves that the refusal comes at once, before a request is started.
        EXPECT_EQ(now(CommonCmd::Ajax, Value{{"type", "get"}, {"url", url}, {"params", plat::Dictionary{}}}),
                  Value({{"message", "参数为空"}}))
            << url;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CommonCmdRequestsTest, ThePagesRequestsReachNoAddressOfThisHostOrItsNetworks) {
    const PageRequestServer server;
    ASSERT_NE(server.port(), 0);
    // Puts the shell's own, unchanged filter in place of the fixture's wider one.
    removeHandlers();
    cmdChainService(shellCmdHandlerServices())->addCmdHandler("CommonCmdHandler");
    const std::string port = std::to_string(server.port());
    // Two numeric addresses and a name. The name shows that the address it resolves to is judged
    // and not the text of the url.
    for (const std::string& url :
         {server.url("/object"), "http://127.0.0.2:" + port + "/object", "http://localhost:" + port + "/object"}) {
        for (const char* type : {"get", "post"}) {
            // The page sees the same code as for a closed port, so a refused address looks like a
            // host that cannot be reached.
            EXPECT_EQ(later(CommonCmd::Ajax, Value{{"type", type}, {"url", url}, {"params", Value{{"a", 1}}}}),
                      Value({{"errorCode", -1004}}))
                << type << " " << url;
        }
    }
    // The error code alone could also come from a failed exchange; the empty log shows that no
    // request got through.
    EXPECT_TRUE(server.requests().empty()) << server.requests().size();
}

TEST_F(CommonCmdRequestsTest, ARedirectToARefusedAddressIsNotFollowed) {
    const PageRequestServer server;
    ASSERT_NE(server.port(), 0);
    // 127.0.0.1 stands in for a public host that sends the page on to a local one.
    useHandlerWhoseRequestsReach([](const sockaddr& address) {
        return address.sa_family == AF_INET &&
               ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) == INADDR_LOOPBACK;
    });
    EXPECT_EQ(later(CommonCmd::Ajax,
                    Value{{"type", "get"}, {"url", server.url("/elsewhere")}, {"params", plat::Dictionary{}}}),
              Value({{"errorCode", -1004}}));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["address"], Value("127.0.0.1"));
    EXPECT_EQ(sent[0]["path"], Value("/elsewhere"));
}

TEST_F(CommonCmdRequestsTest, RefusedAnswersReachThePageOnceAfterTheLastWay) {
    const PageRequestServer server;
    ASSERT_NE(server.port(), 0);
    const Value post{{"type", "post"}, {"url", server.url("/500")}, {"params", Value{{"a", 1}}}};
    // A reply with an HTTP status gives "h" and the number as text, here "h500". A failed
    // connection gives a plain negative number, as in the last step of this test.
    EXPECT_EQ(later(CommonCmd::Ajax, post), Value({{"errorCode", "h500"}}));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u) << "both ways are tried";
    // Compared as sets, so the test does not depend on which way is tried first.
    EXPECT_EQ((std::set<std::string>{sent[0]["address"].toString(), sent[1]["address"].toString()}),
              (std::set<std::string>{"127.0.0.1", "127.0.0.2"}));
    for (const auto& request : sent) {
        EXPECT_EQ(request["method"], Value("POST"));
        // The body is parsed before the comparison, which leaves the spacing of the JSON open.
        EXPECT_EQ(plat::json::parse(request["body"].toString()), std::optional(Value{{"a", 1}}));
        EXPECT_EQ(request["headers"]["content-type"], Value("application/json"));
    }

    EXPECT_EQ(
        later(CommonCmd::Ajax, Value{{"type", "get"}, {"url", server.url("/array")}, {"params", plat::Dictionary{}}}),
        Value({{"errorCode", "h200"}}))
        << "a JSON array is no answer";
    // Params given as a string go out as the body unchanged. The server's answer is no JSON
    // object, so the page gets "h200" although the status was fine.
    EXPECT_EQ(later(CommonCmd::Ajax, Value{{"type", "post"}, {"url", server.url("/text")}, {"params", "raw body&x=1"}}),
              Value({{"errorCode", "h200"}}));
    // The refused answer makes the second way run too, so back() is the latest of several requests
    // with the same body.
    EXPECT_EQ(server.requests().back()["body"], Value("raw body&x=1"));
    EXPECT_EQ(server.requests().back()["method"], Value("POST"));
    EXPECT_NE(server.requests().back()["headers"]["content-type"], Value("application/json"));

    // A port with no listener shows the connection error without the filter being involved.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/object";
    EXPECT_EQ(later(CommonCmd::Ajax, Value{{"type", "get"}, {"url", closed}, {"params", plat::Dictionary{}}}),
              Value({{"errorCode", -1004}}));
}

TEST_F(CommonCmdRequestsTest, AJsonObjectComesBackUnchangedAndQueriesAreFormEncoded) {
    const PageRequestServer server;
    ASSERT_NE(server.port(), 0);
    const Value params{{"q", "a b&c"}, {"n", Value{{"s", 1}}}, {"l", plat::Array{1, "二"}}};
    // The url already has a query, and the params must be added to it rather than replace it.
    const Value answer =
        later(CommonCmd::Ajax, Value{{"type", "get"}, {"url", server.url("/object?x=1")}, {"params", params}});
    // The answer holds a list with null, a boolean and non-ASCII text, so a lossy conversion on
    // the way to the page would show.
    EXPECT_EQ(answer, Value({{"result", Value{{"list", plat::Array{1, "两", Value::null(), true}}}}, {"status", 1}}));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u) << "an accepted answer ends the exchange";
    EXPECT_EQ(sent[0]["method"], Value("GET"));
    // This is the query as the server decoded it. A nested key becomes n[s], a list repeats l[],
    // and numbers arrive as text. The "&" in "a b&c" must have been encoded, or it would have
    // split the value into two parameters.
    EXPECT_EQ(sent[0]["query"], Value({{"x", plat::Array{"1"}},
                                       {"q", plat::Array{"a b&c"}},
                                       {"n[s]", plat::Array{"1"}},
                                       {"l[]", plat::Array{"1", "二"}}}));
}

TEST_F(CommonCmdRequestsTest, OtherContentTypesSendTheFormAsWritten) {
    const PageRequestServer server;
    ASSERT_NE(server.port(), 0);
    // The form is joined without encoding and in the order of the params: {"b": "x y", "a": "&"}
    // gives b=x y&a=&. An empty value keeps its "=", while a pair with an empty name and value
    // gives an empty body.
    const struct {
        Value params;
        const char* body;
    } cases[] = {
        {Value{{"a", 1}}, "a=1"},
        {Value{{"b", "x y"}, {"a", "&"}}, "b=x y&a=&"},
        {Value{{"a", ""}}, "a="},
        {Value{{"", ""}}, ""},
    };
    for (const auto& c : cases) {
        const Value reply =
            later(CommonCmd::Ajax,
                  Value{{"type", "post"}, {"url", server.url("/object")}, {"params", c.params}, {"contentType", 2}});
        EXPECT_EQ(reply["status"], Value(1)) << c.params;
        // Copied out, because requests() returns a temporary vector that is gone after this
        // statement.
        const Value request = server.requests().back();
        EXPECT_EQ(request["method"], Value("POST"));
        EXPECT_EQ(request["body"], Value(c.body)) << c.params;
        // The header names the form type even though the body is sent as written.
        EXPECT_EQ(request["headers"]["content-type"], Value("application/x-www-form-urlencoded; charset=utf-8"));
    }
}

TEST_F(CommonCmdRequestsTest, IdentityValuesAndSignaturesShareOneClockReading) {
    // Asks for plain values and two signatures at once. "nope" and "missing" are unknown names,
    // and the literal k is defined in the first signature but used in the second as well.
    const Value reply = now(CommonCmd::TerminalConfig,
                            Value{{"keys", plat::Array{"clienttime", "mid", "appid", "clientver_str", "nope"}},
                                  {"md5", Value{{"sign", plat::Array{"mid", "clienttime", Value{{"k", "x"}}}},
                                                {"second", plat::Array{"k", "appid", "missing"}}}}});
    EXPECT_EQ(reply["status"], Value(true));
    const Value& data = reply["data"];
    // Read after the reply, so it can be a little later than the value sent to the page; hence the
    // margin of a minute below.
    const std::int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(plat::wallClockNow().time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(data["clienttime"].toInt()), static_cast<double>(nowMs), 60'000.0);
    EXPECT_EQ(data["mid"], Value(ApplicationInfo::machineID()));
    EXPECT_EQ(data["appid"], Value(ApplicationInfo::appID()));
    EXPECT_EQ(data["clientver_str"], Value(ApplicationInfo::appVersionString()));
    // An unknown key is left out of the data and does not spoil the status.
    EXPECT_TRUE(data["nope"].isAbsent());
    EXPECT_TRUE(data["appkey"].isAbsent()) << "only the asked keys are given";
    // Taken from the reply and not from a new clock reading. The signature can match only if it
    // was made from the very time the page was given.
    const std::string ms = std::to_string(data["clienttime"].toInt());
    // The parts are joined in the order of the list with nothing between them: machine id,
    // milliseconds, then the literal "x".
    EXPECT_EQ(data["sign"], Value(hashlibMd5(ApplicationInfo::machineID() + ms + "x")));
    // "k" gives "x", then comes the app id as text, and "missing" adds nothing.
    EXPECT_EQ(data["second"], Value(hashlibMd5("x" + std::to_string(ApplicationInfo::appID()))))
        << "literals are shared by every signature of the command";
}

TEST_F(CommonCmdRequestsTest, DigestsAndRawRsaOfPageData) {
    EXPECT_EQ(now(CommonCmd::Encryption, Value{{"data", "两 words"}, {"type", "md5"}}),
              Value({{"status", true}, {"msg", ""}, {"data", hashlibMd5("两 words")}}));
    // The keys keep the order in which they were given, b before a, and the non-ASCII text is
    // digested as UTF-8 and not as an escape.
    EXPECT_EQ(now(CommonCmd::Encryption, Value{{"data", Value{{"b", 1}, {"a", "两"}}}, {"type", "md5"}})["data"],
              Value(hashlibMd5(R"({"b":1,"a":"两"})")))
        << "a dictionary is digested as its compact JSON";

    const test::TempDir keys;
    const auto privateKey = keys / "private.pem";
    const auto publicKey = keys / "public.pem";
    // A throwaway key pair, so the result can be decrypted again. 1024 bits make a block of 128
    // bytes, on which the sizes below rest.
    ASSERT_EQ(test::runProcess({"openssl", "genrsa", "-out", privateKey.string(), "1024"}).exitCode, 0);
    ASSERT_EQ(test::runProcess({"openssl", "rsa", "-in", privateKey.string(), "-pubout", "-out", publicKey.string()})
                  .exitCode,
              0);
    // Set before the command runs, so that it encrypts with the public half of the new pair; the
    // scope ends with the test.
    const test::ScopedEnv keyFile("PLIMO_PUBLIC_KEY_FILE", publicKey.string());

    const Value reply = now(CommonCmd::Encryption, Value{{"data", "secret text"}, {"type", "rsa"}});
    EXPECT_EQ(reply["status"], Value(true));
    const std::string hex = reply["data"].toString();
    // 128 bytes at two hex digits each. This is an ASSERT because the decoding loop relies on the
    // length.
    ASSERT_EQ(hex.size(), 256u) << hex;
    EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos) << "upper-case hex";
    std::string cipher;
    // Two digits make one byte, so "7F" becomes 127; openssl needs the raw bytes.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        cipher += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    plat::writeFileAtomically(keys / "cipher.bin", cipher);
    // Without padding, openssl returns the whole block, which shows how the text was filled up.
    ASSERT_EQ(test::runProcess({"openssl", "pkeyutl", "-decrypt", "-inkey", privateKey.string(), "-pkeyopt",
                                "rsa_padding_mode:none", "-in", (keys / "cipher.bin").string(), "-out",
                                (keys / "plain.bin").string()})
                  .exitCode,
              0);
    // The text has 11 bytes and is followed by 117 zero bytes, 128 in all. Zeros in front would
    // change the number that is encrypted, so the side of the filling matters to whoever decrypts
    // it.
    EXPECT_EQ(plat::readWholeFile(keys / "plain.bin"),
              std::optional(std::string("secret text") + std::string(117, '\0')));

    // 129 bytes do not fit the block of 128. The status stays true, so a page can tell the failure
    // just by the empty data.
    EXPECT_EQ(now(CommonCmd::Encryption, Value{{"data", std::string(129, 'z')}, {"type", "rsa"}}),
              Value({{"status", true}, {"msg", ""}, {"data", ""}}))
        << "a text longer than the key";
}

TEST_F(CommonCmdRequestsTest, StatisticsAndPerformanceRecordsGoToTheirBoxes) {
    // Called first, so the manager and its boxes are set up before a record is sent.
    StatisticsManager& manager = statisticsManager();
    // Three of the five entries hold a dictionary as data and become mails. The other two are
    // passed over, and the reply is still a success.
    const Value records = plat::Array{
        Value{{"type", 42}, {"id", "7"}, {"data", Value{{"mark", "with id"}}}},
        Value{{"type", 43}, {"data", Value{{"mark", "without id"}}}},
        Value{{"data", Value{{"mark", "without type"}}}},
        Value{{"type", 44}, {"data", "not a dictionary"}},
        Value("not a record"),
    };
    EXPECT_EQ(now(CommonCmd::Statistics, Value{{"data", records}}), Value({{"status", true}, {"msg", ""}}));
    // The id "7" is text in the record and a number in the mail. A missing id or type becomes 0.
    const struct {
        const char* mark;
        std::int64_t type;
        std::int64_t statisticsID;
    } expected[] = {{"with id", 42, 7}, {"without id", 43, 0}, {"without type", 0, 0}};
    for (const auto& e : expected) {
        const auto mail = mailMarked(*manager.mailBox(), e.mark);
        // Stops the test before the pointer is used, as the search gives null when the mark is not
        // found.
        ASSERT_TRUE(mail) << e.mark;
        EXPECT_FALSE(mail->isApmMail());
        EXPECT_EQ(mail->mailType(), e.type) << e.mark;
        EXPECT_EQ(mail->statisticsID(), e.statisticsID) << e.mark;
    }

    EXPECT_EQ(now(CommonCmd::Performance, Value{{"type", 5500}, {"data", Value{{"mark", "performance"}}}}),
              Value({{"status", true}, {"msg", ""}}));
    // A performance record must not land in the ordinary box as well.
    EXPECT_FALSE(mailMarked(*manager.mailBox(), "performance"));
    // Set up without a switch list, the performance box takes every type.
    const auto performance = mailMarked(*manager.apmMailBox(), "performance");
    ASSERT_TRUE(performance);
    EXPECT_TRUE(performance->isApmMail());
    EXPECT_EQ(performance->mailType(), 5500);
    EXPECT_EQ(performance->statisticsID(), 0);
}

TEST_F(CommonCmdRequestsTest, PageLogLinesAreWrittenEscapedAtTheirLevel) {
    // Declared first, so the folder outlives the appender's use of it, which ends with the close
    // below.
    const test::TempDir folder;
    auto& appender = applog::LogAppender::shared();
    ASSERT_TRUE(appender.open(folder.path(), "plimo"));
    // Info lets info and error lines through and holds debug lines back.
    appender.setLevel(LogLevel::Info);
    // The first text tries to start a line of its own with a line break and a level mark. "warn"
    // is a type the handler does not know.
    const struct {
        const char* type;
        const char* data;
    } lines[] = {{"info", "first\nforged [E] line\r"},
                 {"error", "second"},
                 {"debug", "below the level"},
                 {"warn", "unknown type"}};
    for (const auto& line : lines) {
        // The reply is the same for lines that are dropped, so the page is not told whether its
        // line was written.
        EXPECT_EQ(now(CommonCmd::Log, Value{{"type", line.type}, {"data", line.data}}),
                  Value({{"status", true}, {"msg", ""}}));
    }
    // The lines are written from a concurrent queue: wait until both kept
    // ones reached the appender's buffer file (or a day file).
    const auto logged = [&] {
        // Reads both places, because a line may still be in the buffer file or already in a day
        // file. value_or covers a buffer file that cannot be read.
        return plat::readWholeFile(folder / "plimo.mmap2").value_or("") + test::readLogFolder(folder.path());
    };
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // One reading serves both searches. The order of the two lines is left open, as a
            // concurrent queue may swap them.
            const std::string text = logged();
            return text.find("Error:second") != std::string::npos && text.find("Info:first") != std::string::npos;
        },
        test::scaled(30s)));
    // Closed before the final reading, which looks at the log folder alone and no longer at the
    // buffer file.
    appender.close();

    const std::string text = test::readLogFolder(folder.path());
    EXPECT_NE(text.find("[LogFrom Web]"), std::string::npos) << text;
    // The line break and the carriage return of the page appear as a backslash and a letter. The
    // real line break at the end is the one that closes the record.
    EXPECT_NE(text.find("Info:first\\nforged [E] line\\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nforged"), std::string::npos) << "a page line broke the record";
    EXPECT_NE(text.find("Error:second\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("below the level"), std::string::npos);
    EXPECT_EQ(text.find("unknown type"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(CommonCmdRequestsTest, FuzzSeedsAreAnsweredAsThePageExpects) {
    // The statistics and performance seeds file records, so the manager has to be set up before
    // they are posted.
    statisticsManager();
    // One message as raw JSON, the expected reply, and whether the run loop must be pumped for it.
    struct Seed {
        std::string json;
        Value reply;  // at once; an absent "status" means a later answer
        bool later = false;
    };
    // Shared by the three web request seeds, which name a loopback port and differ in how the
    // params are sent.
    const Value refused{{"errorCode", -1004}};
    const Value done{{"status", true}, {"msg", ""}};
    // The name of each seed is also its key in the comparison at the end. The texts mix good
    // values with odd ones: numbers as strings, a stray number in a list, a zero character in a
    // folder name, an impossible date. A reply of just a true status stands for answers whose data
    // depends on the machine or the clock.
    const std::map<std::string, Seed> seeds{
        {"common-request-get",
         {R"({"cmd":11,"subCmd":9,"params":{"type":"get","url":"http://127.0.0.1:9/a?x=1",)"
          R"("params":{"q":"a b&c","n":{"s":[1,{"t":2}]}}}})",
          refused, true}},
        {"common-request-form",
         {R"({"cmd":11,"subCmd":9,"params":{"type":"post","url":"http://127.0.0.1:9/form","params":{"a":1,"b":"x"},)"
          R"("contentType":2}})",
          refused, true}},
        {"common-request-text",
         {R"({"cmd":11,"subCmd":9,"params":{"type":"post","url":"http://127.0.0.1:9/text","params":"{\"status\":1}"}})",
          refused, true}},
        {"common-request-file",
         {R"({"cmd":11,"subCmd":9,"params":{"type":"get","url":"file:///etc/passwd","params":{}}})",
          Value{{"message", "参数为空"}}}},
        {"common-identity",
         {R"({"cmd":11,"subCmd":10,"params":{"keys":["appid","mid","clienttime","clientver","webver",)"
          R"("clientver_str","x"],"md5":{"sign":["mid","clienttime",{"k":"x"}]}}})",
          Value{{"status", true}}}},
        {"common-statistics",
         {R"({"cmd":11,"subCmd":12,"params":{"data":[{"type":42,"id":"7","data":{"a":1}},{"data":{"b":2}},3]}})",
          done}},
        {"common-encryption",
         {R"({"cmd":11,"subCmd":13,"params":{"data":{"a":"b"},"type":"rsa"}})", Value{{"status", true}}}},
        {"common-log", {R"({"cmd":11,"subCmd":20,"params":{"data":"a\nb","type":"error"}})", done}},
        {"common-performance", {R"({"cmd":11,"subCmd":21,"params":{"data":{"t":1},"type":"5500"}})", done}},
        // Files, system services, settings, hot keys and the user.
        {"common-settings",
         {R"({"cmd":11,"subCmd":3,"params":{"type":"get","data":[{"name":"Lyric","keys":["a"]},{"name":"GlobalHotKey"},7]}})",
          Value{{"status", true}}}},
        {"common-finder",
         {R"({"cmd":11,"subCmd":7,"params":{"folderPath":"iTunes\u0000","path":"relative/../a.mp3"}})",
          Value{{"status", false}, {"msg", ""}, {"data", Value{{"succeed", false}}}}}},
        {"common-browser",
         {R"({"cmd":11,"subCmd":8,"params":{"browser":"0","url":"javascript:void 0"}})",
          Value{{"status", false}, {"msg", "url参数错误"}}}},
        {"common-user",
         {R"({"cmd":11,"subCmd":11,"params":{"userid":"1","viptype":[],"m_end_time":"2024-13-40 99:00:00"}})",
          Value{{"status", false}, {"msg", "viptype读取不到"}}}},
        {"common-cache-size", {R"({"cmd":11,"subCmd":14,"params":{"type":1}})", Value{{"status", true}}, true}},
        {"common-listen-file",
         {R"({"cmd":11,"subCmd":17,"params":{"path":"download","action":{"type":"close","data":["/"]}}})", done}},
        {"common-file-readable",
         {R"({"cmd":11,"subCmd":18,"params":{"path":"/no/such/file"}})",
          Value{{"status", true}, {"msg", ""}, {"result", false}}}},
        {"common-web-storage",
         {R"({"cmd":11,"subCmd":19,"params":{"type":"what","key":"playList"}})",
          Value{{"status", true}, {"msg", "type出错"}}}},
        {"common-song-path",
         {R"({"cmd":11,"subCmd":22,"params":{"songName":"a","hash":"../..","ext":"mp3","quality":"s","type":2}})",
          Value{{"status", false}, {"msg", "hash参数错误"}, {"filePath", ""}}}},
        {"common-hot-key",
         {R"({"cmd":11,"subCmd":23,"params":{"data":{"loseFocus":1},"GlobalData":{"Play":[1,2]}}})",
          Value{{"status", false}, {"msg", ""}, {"data", plat::Dictionary{}}, {"GlobalData", plat::Dictionary{}}}}},
        {"common-prevent-sleep", {R"({"cmd":11,"subCmd":24,"params":{"state":"0"}})", done}},
        {"common-select-file",
         {R"({"cmd":11,"subCmd":25,"params":{"dirType":9,"notNeedHash":"yes"}})",
          Value{{"paths", false}, {"msg", "回调函数为空"}}}},
    };
    std::map<std::string, std::string> files;
    for (const auto& [name, seed] : seeds) {
        files.emplace(name, seed.json);
        // Posted as written, without going through send, so the handler gets exactly the text that
        // is kept as a seed.
        const auto posted = page().postMessage("Supercall", seed.json);
        ASSERT_TRUE(posted) << name;
        // Seeds not marked as later must have been answered by postMessage itself, since the loop
        // is not pumped for them here.
        if (seed.later) {
            EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return posted->answered; }, test::scaled(60s))) << name;
        }
        EXPECT_EQ(posted->calls, 1) << name;
        // Compares the status alone when that is the one expected entry and it is true. The size
        // test keeps fuller replies on the exact comparison, and so does the status test for the
        // single-entry reply that holds a message.
        if (seed.reply.size() == 1 && seed.reply["status"] == Value(true)) {
            EXPECT_EQ(posted->value["status"], Value(true)) << name;
        } else {
            EXPECT_EQ(posted->value, seed.reply) << name;
        }
    }
    // Hands over the texts by name, so a row added or changed above has to be matched by the
    // committed seed of that name.
    test::expectCommittedFuzzSeeds("PageCommandFuzz", files);
}

}  // namespace
