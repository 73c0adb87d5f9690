/*
 * Feeds chosen network statuses to ListenNetworkProcedure and follows them through the shared
 * AppNotifyCenter to a recording listener and a StatisticsManager. Both register before run(), so
 * that they hear the starting status as well. Delivery needs the main loop, which the test
 * therefore runs after each change; after stop() a change must no longer arrive.
 */
#include "shell/startup/ListenNetworkProcedure.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "platform/runloop/RunLoop.h"
#include "service/statistics/StatisticsManager.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using plat::RunLoop;

namespace {

class NetworkListener final : public AppNotifyDelegate {
public:
    void notifyNetWork(const std::string& key, const plat::Value& value) override {
        // The fallback is -99 because -1 is one of the statuses sent, so a missing value can't
        // pass for a real one.
        if (key == "NetWork") heard.push_back(value["status"].toInt(-99));
    }
    std::vector<std::int64_t> heard;
};

}  // namespace

TEST(ListenNetworkProcedure, EveryStatusReachesTheHubAndTheStatisticsSendOnlyWhenReachable) {
    plat::Reachability reachability;
    reachability.setOverride(2);
    auto& hub = AppNotifyCenter::shared();
    const auto listener = std::make_shared<NetworkListener>();
    const auto statistics = StatisticsManager::create();
    hub.addNotifyWithDelegate(listener);
    hub.addNotifyWithDelegate(statistics);

    ListenNetworkProcedure::run(reachability);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return listener->heard.size() == 1; }, test::scaled(5s)));
    EXPECT_EQ(listener->heard.front(), 2) << "the status at start";
    EXPECT_TRUE(statistics->canSend());

    std::vector<std::int64_t> expected{2};
    for (const int status : {0, 1, -1, 2}) {
        reachability.setOverride(status);
        expected.push_back(status);
        ASSERT_TRUE(
            RunLoop::main().runUntil([&] { return listener->heard.size() == expected.size(); }, test::scaled(5s)))
            << status;
        EXPECT_EQ(statistics->canSend(), status == 1 || status == 2) << status;
    }
    EXPECT_EQ(listener->heard, expected);

    ListenNetworkProcedure::stop();
    reachability.setOverride(0);
    RunLoop::main().runOnce();
    EXPECT_EQ(listener->heard, expected) << "nothing after stop";
    // The hub is shared by the whole process, so the delegates are taken out before later tests
    // use it.
    hub.removeNotifyWithDelegate(listener);
    hub.removeNotifyWithDelegate(statistics);
}
