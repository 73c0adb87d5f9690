/*
 * Follows AckServiceCenter through its refresh cycle: initWithUpdate() reads the configuration,
 * asks an address, and the result sets the wait until the next request. The cycle tests keep the
 * current timer, advance the manual clock by its interval, run the main loop until another timer
 * appears, and then compare the wait, fail count, cache file and announcements. A
 * ScopedServerConfig has to be in place before the center is created, and announcements must be
 * observed from before that point too. The remaining tests call updateAck, the address list, the
 * proxy lookup and AckService directly.
 */
#include "service/ack/AckServiceCenter.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "service/ack/AckEntityProvider.h"
#include "service/ack/AckService.h"
#include "service/ack/AckUrlService.h"
#include "support/ManualClockScope.h"
#include "support/ScopedEnv.h"
#include "support/Sockets.h"

#include "AckServer.h"
#include "ConfigSamples.h"

#include "DownloadListAnnouncements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The pairs of extra are set last, after the fixed keys. It is read as a dictionary, so a caller
// with nothing to add passes an empty one.
plat::Value ackService(int id, int version, const plat::Value& extra, plat::Array list) {
    plat::Value service{{"serverid", id}, {"version", version}, {"list", std::move(list)}};
    for (const auto& [key, value] : extra.dictionary()) service.set(key, value);
    return service;
}

// Version and host vary separately, which lets a test change the host while the version stays the
// same.
plat::Value downloadServers(int version, const std::string& host) {
    return ackService(
        18, version, plat::Value(plat::Dictionary()),
        {plat::Value{{"domain", "d.test"}, {"address", plat::Array{plat::Value{{"host", host}, {"udp_port", 6610}}}}}});
}

// Service 10000 naming the host-list server itself (as 127.0.0.1:port).
plat::Value ackServers(int version, int duration, int port) {
    return ackService(10000, version, plat::Value{{"duration", duration}},
                      {plat::Value{{"domain", "ack.test"},
                                   {"address", plat::Array{plat::Value{{"host", "127.0.0.1"}, {"http_port", port}}}}}});
}

plat::Value answer(int isp, plat::Array services) {
    return plat::Value{{"isp", isp}, {"area", 1}, {"data", std::move(services)}};
}

double secondsOfTimer(plat::Clock::Duration interval) { return std::chrono::duration<double>(interval).count(); }

std::filesystem::path ackCache() { return AckEntity::checkDirectory() / AckServiceCenter::kCacheName; }

// std::filesystem::remove does not treat an absent file as an error, so this can be called at any
// point of a test.
void removeAckCache() {
    std::filesystem::remove(ackCache());
    std::filesystem::remove(AckEntity::checkDirectory() / "defaultAck");
}

class AckServiceCenterTest : public testing::Test {
protected:
    // The cache file lies outside the fixture and would carry one test's lists into the next,
    // hence the removal both before and after.
    void SetUp() override { removeAckCache(); }
    void TearDown() override {
        removeAckCache();
        // The provider is not part of the fixture either; an empty one keeps currentAckEntity()
        // from asking a center of a finished test.
        setAckEntityProvider({});
    }

    /// Runs the main loop until the refresh in flight has its result, which
    /// always replaces the timer.
    void awaitResult(const std::shared_ptr<AckServiceCenter>& center,
                     const std::shared_ptr<plat::RunLoopTimer>& before = nullptr) {
        // The default null suits the first refresh, when the center has no timer yet. For later
        // ones the caller must fetch the old timer before advancing the clock, or it could end up
        // waiting for a change that has already happened. A failed ASSERT here leaves only this
        // helper, and the test goes on.
        ASSERT_TRUE(
            plat::RunLoop::main().runUntil([&] { return center->updateTimer() != before; }, std::chrono::seconds(30)))
            << "no refresh result";
    }
    // Needs a timer, so call it only after awaitResult() has succeeded.
    double waitSeconds(const AckServiceCenter& center) const {
        return secondsOfTimer(center.updateTimer()->interval());
    }

    // With this clock, waits of up to 600 s pass through advance() instead of real time.
    test::ManualClockScope clock;
    test::AckServer server;
};

}  // namespace

TEST_F(AckServiceCenterTest, RefreshingOffStillTellsTheHandlersOfTheCache) {
    {
        // The entity lives only in this block, so the list expected below can reach the center
        // through the file alone.
        AckEntity cached;
        cached.dicSerVer.set("18", 7);
        cached.dicSerEntity["18"] =
            std::make_shared<const AckConfigEntity>(AckConfigEntity::initWithData(downloadServers(7, "10.0.0.7")));
        cached.writeToFile(AckServiceCenter::kCacheName);
    }
    // The text "0", the number 0 and a null value all switch refreshing off. The address is
    // configured all the same, so the empty request log at the end shows that it was not asked.
    for (const plat::Value& retryTime : {plat::Value("0"), plat::Value(0), plat::Value()}) {
        plat::Dictionary values{{"NetworkOptionAckUrl", server.address("ack", plat::Value{{"isp", 1}})}};
        values.set("NetworkOptionAckRetryTime", retryTime);
        const test::ScopedServerConfig config(std::move(values));
        // Created before the center, because the cached lists are announced without any request to
        // wait for.
        test::DownloadListAnnouncements announced;

        auto center = AckServiceCenter::initWithUpdate();
        EXPECT_EQ(center->retryTime(), 0);
        EXPECT_EQ(announced.settle(), std::vector<std::string>{";18:10.0.0.7:6610;"}) << retryTime;
        EXPECT_EQ(currentAckEntity(), center->ackEntity());
        EXPECT_EQ(center->updateTimer(), nullptr);

        // Once the center is gone, currentAckEntity() must still return an entity, but no longer
        // the one with version 7 from the cache.
        center.reset();
        EXPECT_NE(currentAckEntity()->dicSerVer.find("18")->toInt(), 7) << "a gone service still provides";
    }
    EXPECT_TRUE(server.requests().empty());
}

// A configured address answering 503 twice, then well; a backup where
// nobody listens. Every failed address is dropped until none is left and
// the configured lists come back.
TEST_F(AckServiceCenterTest, FailuresBackOffAndEveryAddressFailedStartsAgainFromTheConfigured) {
    const plat::Value failing{{"mode", "503"}};
    // The sequence is used up one answer per request: two failures, then a good reply without
    // services.
    const std::string address =
        server.address("ack", plat::Value{{"sequence", plat::Array{failing, failing, answer(1, {})}}});
    const test::ScopedServerConfig config(
        {{"NetworkOptionAckUrl", address},
         {"NetworkOptionAckDomainBackUp", "127.0.0.1:" + std::to_string(test::closedPort())},
         {"NetworkOptionAckRetryTime", "1"}});
    auto center = AckServiceCenter::initWithUpdate();
    EXPECT_EQ(center->defaultAckUrl(), address);
    awaitResult(center);

    // Step 0 gets the first 503 and step 1 tries the backup, where nobody listens, so served stays
    // at 1. Both addresses are now dropped; step 2 starts again from the configured one, gets the
    // second 503 and the wait grows from 60 to 600. Step 3 fails at the backup again, with
    // failCount 4 and served still 2. Step 4 gets the good answer: failCount returns to 0, and the
    // 600 is now the normal period.
    const struct {
        double wait;
        std::int64_t failCount;
        std::size_t served;
    } steps[] = {{60, 1, 1}, {60, 2, 1}, {600, 3, 2}, {600, 4, 2}, {600, 0, 3}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        if (i > 0) {
            const auto before = center->updateTimer();
            // Advances by the wait the previous step ended with, which is just what makes its
            // timer due.
            clock.advance(steps[i - 1].wait);
            awaitResult(center, before);
        }
        EXPECT_EQ(waitSeconds(*center), steps[i].wait) << "step " << i;
        EXPECT_EQ(center->failCount(), steps[i].failCount) << "step " << i;
        EXPECT_EQ(server.requests().size(), steps[i].served) << "step " << i;
    }
    for (const auto& request : server.requests()) EXPECT_EQ(request["problems"].size(), 0u) << request["problems"];
}

TEST_F(AckServiceCenterTest, AnUnchangedAnswerWritesAndCallsNothingButRestartsTheTimer) {
    const plat::Value same = answer(1, {downloadServers(7, "10.0.0.1")});
    const test::ScopedServerConfig config(
        {{"NetworkOptionAckUrl", server.address("ack", same)}, {"NetworkOptionAckRetryTime", "1"}});
    test::DownloadListAnnouncements announced;
    auto center = AckServiceCenter::initWithUpdate();
    awaitResult(center);
    EXPECT_EQ(announced.settle().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(ackCache()));
    // With the file gone, a second write would show as its return.
    removeAckCache();

    const auto first = center->updateTimer();
    // Holding the old entity keeps its memory in use, so the pointer comparison below cannot be
    // misled by a new object at the same address.
    const auto firstEntity = center->ackEntity();
    clock.advance(600);
    awaitResult(center, first);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(waitSeconds(*center), 600);
    // Even an unchanged answer is taken into a new entity; only the write and the announcement are
    // left out.
    EXPECT_NE(center->ackEntity(), firstEntity);
    EXPECT_FALSE(std::filesystem::exists(ackCache()));
    // settle() returns all announcements so far, so a size of 1 means the second answer added
    // none.
    EXPECT_EQ(announced.settle().size(), 1u);
}

// The first answer names the server itself under 10000 with a period of
// 300 s; the next, from there, comes from another isp with the same versions.
TEST_F(AckServiceCenterTest, AnotherIspRewritesTheCacheAndTellsEveryHandler) {
    const test::ScopedServerConfig config(
        {{"NetworkOptionAckUrl",
          server.address("ack", answer(1, {downloadServers(7, "10.0.0.1"), ackServers(1, 300, server.port())}))},
         {"NetworkOptionAckRetryTime", "1"}});
    // The address received under 10000 has no path, so the second request goes to "/" and finds
    // this answer.
    server.answerRoot(answer(2, {downloadServers(7, "10.0.0.2"), ackServers(1, 300, server.port())}));
    test::DownloadListAnnouncements announced;

    auto center = AckServiceCenter::initWithUpdate();
    awaitResult(center);
    // The period of service 10000 replaces the default of 600 s, and the timer already uses it
    // after this first answer.
    EXPECT_EQ(center->duration(), 300);
    EXPECT_EQ(waitSeconds(*center), 300);
    // A received address comes ahead of the configured one, which is why the next request moves to
    // the root.
    EXPECT_EQ(center->urlService().getUrl(), "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(announced.settle(), std::vector<std::string>{";18:10.0.0.1:6610;"});
    removeAckCache();

    const auto first = center->updateTimer();
    clock.advance(300);
    awaitResult(center, first);
    ASSERT_EQ(server.requests().size(), 2u);
    // The request still reports isp 1, learned from the first answer; the reply then changes it to
    // 2.
    EXPECT_EQ(server.requests()[1]["fields"]["isp"], plat::Value("1"));
    EXPECT_EQ(center->ackEntity()->isp, 2);
    EXPECT_TRUE(std::filesystem::exists(ackCache()));
    // The versions are equal in both answers, so the change of isp alone causes the write and the
    // second announcement.
    EXPECT_EQ(announced.settle(), (std::vector<std::string>{";18:10.0.0.1:6610;", ";18:10.0.0.2:6610;"}));
}

TEST_F(AckServiceCenterTest, ServiceTenThousandSetsThePeriodAndTheServers) {
    const test::ScopedServerConfig config({{"NetworkOptionAckUrl", "http://configured.test/ack"}});
    auto center = AckServiceCenter::initWithUpdate();
    const auto entry = [](int duration) {
        // A port of 0 means that none is given: the address becomes "b.test" without a colon.
        const plat::Array addresses{plat::Value{{"host", "a.test"}, {"http_port", 8080}},
                                    plat::Value{{"host", "b.test"}, {"http_port", 0}}};
        const plat::Array backups{plat::Array{plat::Value{{"host", "backup.test"}, {"http_port", 80}}}};
        return std::make_shared<const AckConfigEntity>(AckConfigEntity::initWithData(
            ackService(10000, 1, plat::Value{{"duration", duration}},
                       {plat::Value{{"address", addresses}, {"backup_address", backups}},
                        plat::Value{{"address", plat::Array{plat::Value{{"host", "c.test"}, {"http_port", 1}}}}}})));
    };
    // The rows build on one another: 0 and -5 leave the initial 600, 300 is taken, and the last 0
    // keeps 300 instead of going back to 600.
    const struct {
        int given;
        std::int64_t kept;
    } periods[] = {{0, 600}, {-5, 600}, {300, 300}, {0, 300}};
    for (const auto& c : periods) {
        center->updateAck(entry(c.given));
        EXPECT_EQ(center->duration(), c.kept) << c.given;
    }
    // The addresses of both list items are joined in order, and backup_address adds nothing.
    EXPECT_EQ(center->urlService().ackIps(), (std::vector<std::string>{"a.test:8080", "b.test", "c.test:1"}));
    // A null entry is ignored and does not clear the three servers already known.
    center->updateAck(nullptr);
    EXPECT_EQ(center->urlService().ackIps().size(), 3u);
}

TEST(AckUrlService, ReceivedThenConfiguredThenBackupAddresses) {
    // Commas separate the addresses, and what follows the "|" is not used.
    const test::ScopedServerConfig config({{"NetworkOptionAckUrl", "http://u1.test/ack,http://u2.test/ack|ignored"},
                                           {"NetworkOptionAckDomainBackUp", "b1.test,b2.test"}});
    AckUrlService urls({"h:80"});
    const char* const expected[] = {"http://h:80",    "http://u1.test/ack", "http://u2.test/ack",
                                    "http://b1.test", "http://b2.test",     ""};
    for (const char* url : expected) {
        EXPECT_EQ(urls.getUrl(), url);
        // getUrl() keeps returning the first address until it is removed, so removing it brings up
        // the next one.
        urls.removeUrl(urls.getUrl());
    }
    // The reset brings back the configured addresses removed above, even though no received ones
    // are given.
    urls.resetWithAckIps({});
    EXPECT_EQ(urls.getUrl(), "http://u1.test/ack");
    EXPECT_EQ(AckUrlService::configuredAddresses("missing"), std::vector<std::string>{});
}

TEST_F(AckServiceCenterTest, HttpStateOfADomainStartsUnsetAndUnsetIsKept) {
    const test::ScopedServerConfig config({});
    auto center = AckServiceCenter::initWithUpdate();
    EXPECT_EQ(center->domainHttpState(""), std::vector<std::int64_t>{});
    // -2 stands for unset, in both places of the pair.
    EXPECT_EQ(center->domainHttpState("d.test"), (std::vector<std::int64_t>{-2, -2}));
    // Neither call changes the pair: the setter does not overwrite a state that is still unset.
    center->setHttpChangeStateDomain("d.test", 0, 1);
    center->setHttpChangeStateDomain("d.test", 5, 1);
    EXPECT_EQ(center->domainHttpState("d.test"), (std::vector<std::int64_t>{-2, -2}));
}

TEST(AckServiceCenterProxy, HttpProxyOfTheEnvironment) {
    // The scheme is optional, and the lower-case variable wins when both are set. The port 99999
    // is above 65535, the largest a port can be, so the whole proxy is refused and host and port
    // stay as they were.
    const struct {
        const char* lower;
        const char* upper;
        bool found;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"http://proxy.test:3128/", "", true, "proxy.test", 3128},
        {"proxy.test:8080", "", true, "proxy.test", 8080},
        {"", "http://upper.test:1080", true, "upper.test", 1080},
        {"http://lower.test:1", "http://upper.test:2", true, "lower.test", 1},
        {"", "", false, "", 0},
        {"http://proxy.test:99999", "", false, "", 0},
    };
    for (const auto& c : cases) {
        // Both variables are set in each round, so that proxy settings of the machine running the
        // test have no influence.
        const test::ScopedEnv lower("http_proxy", c.lower);
        const test::ScopedEnv upper("HTTP_PROXY", c.upper);
        std::string host;
        std::uint16_t port = 0;
        EXPECT_EQ(AckServiceCenter::getDefaultHttpProxy(host, port), c.found) << c.lower << c.upper;
        EXPECT_EQ(host, c.host) << c.lower << c.upper;
        EXPECT_EQ(port, c.port) << c.lower << c.upper;
    }
}

TEST(AckService, AdoptsAPeriodOfTenSecondsOrMoreAndRestartsItsTimer) {
    test::ManualClockScope clock;
    AckService service;
    const auto entry = [](int duration) {
        return std::make_shared<const AckConfigEntity>(
            AckConfigEntity::initWithData(plat::Value{{"serverid", 10000}, {"duration", duration}}));
    };
    // 5 is below the limit of ten seconds: the period stays at 600 and no timer is started.
    service.updateAck(entry(5));
    EXPECT_EQ(service.duration, 600);
    EXPECT_EQ(service.timerUpdate, nullptr);
    service.updateAck(entry(30));
    ASSERT_NE(service.timerUpdate, nullptr);
    EXPECT_EQ(secondsOfTimer(service.timerUpdate->interval()), 30);
    const auto timer = service.timerUpdate;
    // The same period again must keep the same timer; a restart would push the next update back
    // with each repeated answer.
    service.updateAck(entry(30));
    EXPECT_EQ(service.timerUpdate, timer);
    EXPECT_EQ(service.dicSerVer.size(), 6u);
}
