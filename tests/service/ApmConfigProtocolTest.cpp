/*
 * Sends the switch-list request to a local statistics server and checks how a reply becomes a
 * success flag and a list of type numbers. A test scripts the replies by address, request() sends
 * one request and runs the main loop until the callback has fired, and reached() reads the
 * server's log to show which addresses were contacted and in what order. Tests with two ways hold
 * a ScopedAckEntity for their whole length. The last test sends nothing and checks the default
 * address and the key made for a given time.
 */
#include "service/statistics/ApmConfigProtocol.h"

#include "foundation/crypto/Md5.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/runloop/RunLoop.h"
#include "support/Process.h"
#include "support/Wait.h"

#include "StatisticsServer.h"
#include "WaySamples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What the callback delivered. A refused reply leaves types at nullopt, while an accepted reply
// may carry an empty list, so the two cases must stay apart.
struct SwitchAnswer {
    bool success = false;
    std::optional<std::vector<std::int64_t>> types;
};

// These are the same ApplicationInfo values that the fixture hands to the server as the fields to
// expect, so the two places must change together.
StatisticsProtocolInfo switchInfo() {
    StatisticsProtocolInfo info;
    info.appID = ApplicationInfo::appID();
    info.appKey = ApplicationInfo::appKey();
    info.mid = ApplicationInfo::machineID();
    return info;
}

// The statistics server on 127.0.0.1 and 127.0.0.2, one port: two ways.
class ApmConfigProtocolTest : public ::testing::Test {
protected:
    ApmConfigProtocolTest()
        : server_(keys_, ApplicationInfo::appKey(),
                  plat::Value{{"appid", ApplicationInfo::appID()},
                              {"appVersion", ApplicationInfo::appVersion()},
                              {"mid", ApplicationInfo::machineID()}},
                  {"127.0.0.2"}) {}

    // A failed assertion here keeps the test body from running, so no request goes out without
    // keys or to port 0.
    void SetUp() override {
        ASSERT_TRUE(keys_.ok());
        ASSERT_NE(server_.port(), 0);
    }

    // Turns the callback into a return value by running the main loop until the lambda has filled
    // answer. After a timeout the failure is recorded and a default answer comes back: success
    // false and no types.
    SwitchAnswer request() {
        std::optional<SwitchAnswer> answer;
        ApmConfigProtocol::initWithConfigUrl(server_.url("/v1/pc"), switchInfo(), manager_)
            .requestApmConfig(
                [&](bool success, const std::optional<std::vector<std::int64_t>>& types) {
                    EXPECT_TRUE(plat::RunLoop::isMainThread());
                    // answer is still empty on the first call, so a second call would find it
                    // filled and fail here.
                    EXPECT_FALSE(answer) << "one answer only";
                    answer = SwitchAnswer{success, types};
                },
                5.0);
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return answer.has_value(); }, test::scaled(30s)))
            << "no switch-list answer";
        return answer.value_or(SwitchAnswer{});
    }

    // The addresses the switch requests reached, each checked by the server.
    std::vector<std::string> reached() const {
        std::vector<std::string> addresses;
        // An entry with problems fails the test but still adds its address, so the list follows
        // the whole log in order.
        for (const plat::Value& entry : server_.requests()) {
            EXPECT_EQ(entry["problems"].size(), 0u) << plat::json::serialize(entry);
            addresses.push_back(entry["address"].toString());
        }
        return addresses;
    }

    // Declared before server_, whose constructor takes the keys.
    const test::StatisticsKeyPair keys_;
    const test::StatisticsServer server_;
    const std::shared_ptr<ZQRequesterStrategyManager> manager_ = ZQRequesterStrategyManager::create();
};

TEST_F(ApmConfigProtocolTest, RepliesAreReadByTheServiceConvention) {
    const test::ScopedAckEntity oneWay;
    using Types = std::vector<std::int64_t>;
    struct Case {
        plat::Value script;
        bool success;
        std::optional<Types> types;
    };
    const auto json = [](const plat::Value& body) { return plat::Value{{"json", body}}; };
    // A reply is accepted when status is 1, error_code is 0 or absent, and data is there. Types
    // may come as text or numbers: "5500" and 5506 give 5500 and 5506. A missing status is refused
    // just like 0.
    const Case cases[] = {
        {json({{"status", 1}, {"error_code", 0}, {"data", plat::Array{"5500", 5506}}}), true, Types{5500, 5506}},
        {json({{"status", 1}, {"error_code", 0}, {"data", plat::Array{}}}), true, Types{}},
        {json({{"status", 1}, {"data", plat::Array{3}}}), true, Types{3}},
        {json({{"status", 0}, {"error_code", 0}, {"data", plat::Array{3}}}), false, std::nullopt},
        {json({{"error_code", 0}, {"data", plat::Array{3}}}), false, std::nullopt},
        {json({{"status", 1}, {"error_code", 2}, {"data", plat::Array{3}}}), false, std::nullopt},
        {json({{"status", 1}, {"error_code", 0}}), false, std::nullopt},
        {plat::Value{{"text", "<html>busy</html>"}}, false, std::nullopt},
        {plat::Value{{"kind", "http503"}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The "*" entry answers whichever address is contacted, and setting it anew before the
        // request gives this case its own reply.
        server_.setSwitchScripts(plat::Value{{"*", c.script}});
        const SwitchAnswer answer = request();
        EXPECT_EQ(answer.success, c.success) << plat::json::serialize(c.script);
        EXPECT_EQ(answer.types, c.types) << plat::json::serialize(c.script);
    }
    // One log entry per case: with a single way, even the 503 reply is not followed by a second
    // request.
    EXPECT_EQ(reached().size(), std::size(cases));
}

TEST_F(ApmConfigProtocolTest, AnOverloadedWayIsNotReadAndTheNextWayAnswers) {
    const test::ScopedAckEntity twoWays({.localDns = {test::wayListItem("127.0.0.1", {"127.0.0.2"})}});
    // The address added in the list is tried first, so its 503 has to be passed over before the
    // good reply can be read.
    server_.setSwitchScripts(
        plat::Value{{"127.0.0.2", plat::Value{{"kind", "http503"}}},
                    {"127.0.0.1",
                     plat::Value{{"json", plat::Value{{"status", 1}, {"error_code", 0}, {"data", plat::Array{11}}}}}}});
    const SwitchAnswer answer = request();
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.types, std::vector<std::int64_t>{11});
    EXPECT_EQ(reached(), (std::vector<std::string>{"127.0.0.2", "127.0.0.1"}));
}

TEST_F(ApmConfigProtocolTest, AnAnswerWithDataIsTheOneReadEvenWhenItFails) {
    const test::ScopedAckEntity twoWays({.localDns = {test::wayListItem("127.0.0.1", {"127.0.0.2"})}});
    // The same two ways, but the first now sends a body. Text that is not JSON still counts as the
    // answer, so the good reply on the other way must not replace it.
    server_.setSwitchScripts(
        plat::Value{{"127.0.0.2", plat::Value{{"text", "not json"}}},
                    {"127.0.0.1",
                     plat::Value{{"json", plat::Value{{"status", 1}, {"error_code", 0}, {"data", plat::Array{11}}}}}}});
    const SwitchAnswer answer = request();
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(reached(), std::vector<std::string>{"127.0.0.2"});
}

// The address itself is checked by the server in the tests above.
TEST(ApmConfigProtocol, DefaultsAndTheKeyOfAClientTime) {
    StatisticsProtocolInfo info = switchInfo();
    info.appID = 1155;
    info.appKey = "0123456789abcdefghijklmnopqrstuv";
    info.mid = "3f2a9c0d";
    // The empty address selects the default one, and the manager may be null here because no
    // request is sent.
    const ApmConfigProtocol protocol = ApmConfigProtocol::initWithConfigUrl("", info, nullptr);
    EXPECT_EQ(protocol.configUrl(), "http://apmconfig.plimo.invalid/v1/pc");
    EXPECT_EQ(protocol.clientVersion(), ApplicationInfo::appVersion());

    const std::string version = std::to_string(ApplicationInfo::appVersion());

    // The key is the upper-case MD5 of app ID, app key, version and client time, joined without
    // separators. Python works it out independently of the project's own MD5 code, and end=''
    // keeps a newline out of the compared output.
    const test::ProcessResult python =
        test::runProcess({"/usr/bin/python3", "-c",
                          "import hashlib, sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest().upper(), end='')",
                          "1155" + info.appKey + version + "1700000000"});
    ASSERT_EQ(python.exitCode, 0);
    EXPECT_EQ(protocol.requestKey(1'700'000'000), python.output);
}

}  // namespace
