/*
 * Drives AckEntity::readFromRemote against a local scripted server and checks both sides of the
 * exchange: the fields a request carried, read back from the server's log, and the state its reply
 * left in the entity. A test writes a script through server.address(), blocks in the local
 * readFromRemote() until the code arrives, then looks at server.requests() and the entity. The log
 * grows with each request to the same server, so tests that send several pick their entry by
 * position. What one reply stores, such as versions, isp and area, is what the next request sends.
 */
#include "service/ack/AckEntity.h"

#include "AckServer.h"
#include "support/Sockets.h"

#include "AckSamples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Matches none of the codes in the failure table (0, -1, -2), so a completion that never came also
// fails the caller's own comparison.
constexpr int kNotCalled = 99;

// Runs one request from the entity and waits for its code.
int readFromRemote(const std::shared_ptr<AckEntity>& entity, const std::string& address,
                   const std::string& host = "ack.example.test") {
    // The callback shares ownership of the promise, so a completion that arrives after the wait
    // below has given up still sets a live object.
    auto done = std::make_shared<std::promise<int>>();
    auto future = done->get_future();
    entity->readFromRemote(address, host, [done](int code) { done->set_value(code); });
    // The limit must stay above the request's own time-out, or a slow but correct failure would be
    // reported as a missing completion. The wait blocks this thread, so nothing that needs it to
    // run can deliver the code.
    if (future.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "no completion from " << address;
        return kNotCalled;
    }
    return future.get();
}

plat::Value address(const std::string& host, int udpPort) {
    return plat::Value{{"host", host}, {"udp_port", udpPort}, {"http_port", 80}, {"https_port", 443}};
}

// The id goes in as a number, while the entity files the service under its text: id 18 is looked
// up as "18".
plat::Value service(int id, int version, plat::Array list) {
    return plat::Value{{"serverid", id}, {"version", version}, {"duration", 600}, {"list", std::move(list)}};
}

const plat::Value kDownloadServers =
    service(18, 7, {plat::Value{{"domain", "d.example.test"}, {"address", plat::Array{address("10.0.0.1", 6610)}}}});

// Streaming the list prints what the server objected to when the check fails.
void expectCleanRequest(const plat::Value& logged) { EXPECT_EQ(logged["problems"].size(), 0u) << logged["problems"]; }

}  // namespace

TEST(AckEntityRemote, NewEntitySendsItsVersionsAndTakesTheAnswer) {
    test::AckServer server;
    // The port stays 0 when the server process printed no port; stopping here gives one clear
    // failure instead of a row of misleading ones.
    ASSERT_NE(server.port(), 0);
    auto entity = std::make_shared<AckEntity>();
    const plat::Value script{{"expect_host", "ack.example.test"},
                             {"isp", 4},
                             {"area", 9},
                             {"data", plat::Array{kDownloadServers}},
                             {"url_host_map", plat::Array{test::kHostList}}};
    EXPECT_EQ(readFromRemote(entity, server.address("ack", script)), AckEntity::kSuccess);

    ASSERT_EQ(server.requests().size(), 1u);
    const plat::Value first = server.requests()[0];
    expectCleanRequest(first);
    // Comparing the serialized text pins the order of the services as well as their versions: a
    // new entity already lists six of them, each at 0.
    EXPECT_EQ(plat::json::serialize(first["fields"]["plats"]),
              R"({"999":0,"10000":0,"18":0,"10002":0,"70":0,"10085":0})");
    EXPECT_EQ(plat::json::serialize(first["fields"]["url_host_map"]), "[]");
    // Form fields are logged as text, so the number 0 is compared as "0".
    EXPECT_EQ(first["fields"]["isp"], plat::Value("0"));

    EXPECT_EQ(entity->isp, 4);
    EXPECT_EQ(entity->area, 9);
    EXPECT_EQ(*entity->dicSerVer.find("18"), plat::Value(7));
    ASSERT_TRUE(entity->dicSerEntity.contains("18"));
    EXPECT_EQ(entity->dicSerEntity.at("18")->ackList.at(0).addresses.at(0).host, "10.0.0.1");
    ASSERT_TRUE(entity->hostListEntityDictionary.contains("api.example.test"));
    EXPECT_EQ(entity->hostListEntityDictionary.at("api.example.test")->hostList.at(0).host, "alias.example.test");

    // The next request carries what the first one brought.
    EXPECT_EQ(readFromRemote(entity, server.address("ack", script)), AckEntity::kSuccess);
    const plat::Value second = server.requests().at(1);
    expectCleanRequest(second);
    // The first reply raised service 18 from 0 to 7, and the host list is now announced by key and
    // version alone, without its hosts.
    EXPECT_EQ(second["fields"]["plats"]["18"], plat::Value(7));
    EXPECT_EQ(plat::json::serialize(second["fields"]["url_host_map"]),
              R"([{"host_key":"api.example.test","version":3}])");
    EXPECT_EQ(second["fields"]["isp"], plat::Value("4"));
    EXPECT_EQ(second["fields"]["area"], plat::Value("9"));
}

TEST(AckEntityRemote, RandomNumberTravelsScrambledInP) {
    test::AckServer server;
    auto entity = std::make_shared<AckEntity>();
    // Texts of one to ten digits give registers all over the 32-bit range.
    for (const std::int32_t number : {0, 7, 123456789, 2147483647}) {
        // Captured by value because the entity keeps the source beyond this loop round. Fixing the
        // number makes the value recovered by the server predictable.
        entity->setRandomNumberSource([number] { return number; });
        EXPECT_EQ(readFromRemote(entity, server.address("ack", plat::Value{{"data", plat::Array{kDownloadServers}}})),
                  AckEntity::kSuccess);
        // One server serves all the rounds, so the newest entry belongs to this number.
        const plat::Value logged = server.requests().back();
        expectCleanRequest(logged);
        EXPECT_EQ(logged["random"], plat::Value(number));
    }
}

TEST(AckEntityRemote, ReplyWithOnlyOneServiceRaisesOnlyThatService) {
    test::AckServer server;
    auto entity = std::make_shared<AckEntity>();
    const auto gateway = std::make_shared<const AckConfigEntity>(AckConfigEntity::initWithData(service(999, 2, {})));
    // Service 999 is planted in both dictionaries, so that the reply, which names only 18, could
    // disturb either its entry or its version.
    entity->dicSerEntity["999"] = gateway;
    entity->dicSerVer.set("999", 2);
    ASSERT_EQ(readFromRemote(entity, server.address("ack", plat::Value{{"data", plat::Array{kDownloadServers}}})),
              AckEntity::kSuccess);
    EXPECT_EQ(plat::json::serialize(plat::Value(entity->dicSerVer)),
              R"({"999":2,"10000":0,"18":7,"10002":0,"70":0,"10085":0})");
    EXPECT_EQ(entity->dicSerEntity.size(), 2u);
    // Compares pointers: the very same object must remain, not an equal one parsed again.
    EXPECT_EQ(entity->dicSerEntity.at("999"), gateway);
}

TEST(AckEntityRemote, ReplyWithoutPayloadsKeepsEverything) {
    test::AckServer server;
    auto entity = std::make_shared<AckEntity>();
    entity->dicSerEntity["18"] =
        std::make_shared<const AckConfigEntity>(AckConfigEntity::initWithData(kDownloadServers));
    // A copy taken before the request; the reply carries isp and area but no payload, so those two
    // change and the versions must not.
    const plat::Dictionary versions = entity->dicSerVer;
    ASSERT_EQ(readFromRemote(entity, server.address("ack", plat::Value{{"isp", 5}, {"area", 6}})), AckEntity::kSuccess);
    EXPECT_EQ(entity->isp, 5);
    EXPECT_EQ(entity->area, 6);
    EXPECT_EQ(entity->dicSerVer, versions);
    EXPECT_EQ(entity->dicSerEntity.size(), 1u);
}

TEST(AckEntityRemote, PayloadThatIsNoJsonLeavesItsPartAndSucceeds) {
    test::AckServer server;
    auto entity = std::make_shared<AckEntity>();
    // raw_data is given as text because broken JSON cannot be expressed as a Value. Such a payload
    // is skipped and the rest of the reply applied, whereas well-formed JSON of the wrong type
    // fails with -2, as in objectpayload below.
    const plat::Value script{
        {"isp", 5}, {"raw_data", "[{\"serverid\": 18, broken"}, {"url_host_map", plat::Array{test::kHostList}}};
    ASSERT_EQ(readFromRemote(entity, server.address("ack", script)), AckEntity::kSuccess);
    EXPECT_TRUE(entity->dicSerEntity.empty());
    EXPECT_EQ(entity->isp, 5);
    EXPECT_TRUE(entity->hostListEntityDictionary.contains("api.example.test"));
}

TEST(AckEntityRemote, FailuresGiveTheirCodesAndLeaveTheEntity) {
    test::AckServer server;
    // The isp of 3 in some failing scripts must not reach the entity. In objecthostmap the
    // services are good and only the host map has the wrong type, so that case shows that a reply
    // is applied as a whole or not at all.
    const struct {
        const char* name;
        plat::Value script;
        int code;
    } cases[] = {
        {"unavailable", plat::Value{{"mode", "503"}, {"isp", 3}, {"data", plat::Array{kDownloadServers}}}, -1},
        {"nojson", plat::Value{{"mode", "nojson"}}, -2},
        {"status0", plat::Value{{"mode", "status0"}}, -2},
        {"badbase64", plat::Value{{"mode", "badbase64"}, {"isp", 3}}, -2},
        {"emptypayload", plat::Value{{"isp", 3}, {"raw_data", ""}}, 0},
        {"objectpayload", plat::Value{{"isp", 3}, {"data", plat::Value{{"serverid", 18}}}}, -2},
        {"objecthostmap",
         plat::Value{{"isp", 3}, {"data", plat::Array{kDownloadServers}}, {"url_host_map", test::kHostList}}, -2},
    };
    for (const auto& c : cases) {
        auto entity = std::make_shared<AckEntity>();
        // The case name is also the path, which gives each case its own script on the shared
        // server.
        EXPECT_EQ(readFromRemote(entity, server.address(c.name, c.script)), c.code) << c.name;
        if (c.code != 0) {
            EXPECT_EQ(entity->isp, 0) << c.name;
            EXPECT_TRUE(entity->dicSerEntity.empty()) << c.name;
            EXPECT_EQ(*entity->dicSerVer.find("18"), plat::Value(0)) << c.name;
        }
    }
    for (const plat::Value& logged : server.requests()) expectCleanRequest(logged);
}

TEST(AckEntityRemote, NoAnswerGivesMinusOne) {
    auto entity = std::make_shared<AckEntity>();
    EXPECT_EQ(readFromRemote(entity, test::loopbackUrl(test::closedPort(), "ack")), AckEntity::kNoAnswer);
    EXPECT_EQ(readFromRemote(entity, "file:///etc/passwd"), AckEntity::kNoAnswer);
}

// Takes the whole time-out in real seconds; silence gives the same code as a refused connection.
TEST(AckEntityRemote, ServerThatNeverAnswersTimesOut) {
    test::AckServer server;
    auto entity = std::make_shared<AckEntity>();
    // The request's own 6 s time-out ends it well before readFromRemote gives up waiting.
    EXPECT_EQ(readFromRemote(entity, server.address("never", plat::Value{{"mode", "never"}})), AckEntity::kNoAnswer);
}
