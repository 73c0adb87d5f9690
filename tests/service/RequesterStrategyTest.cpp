/*
 * Checks which ways ZQRequesterStrategyManager lists for a host, how the order changes with their
 * results, and when a list is built anew. Each test installs an entity through ScopedAckEntity and
 * then asks a manager for its ways, which are compared as short texts. A way's setStatus reaches
 * back into the manager: a failed way goes to the end of the stored list and a succeeded one to
 * the front. Where a test must tell a stored list from a rebuilt or replaced one, it compares the
 * returned pointers instead of the contents.
 */
#include "service/http/ZQRequesterStrategyManager.h"

#include "WaySamples.h"
#include "support/ManualClockScope.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// "L:address" (local DNS), "P:host" (plain), "G:address@alias" (gateway).
std::string strategyText(const ZQRequesterStrategy& way) {
    // The first item that is set decides the kind. normalItem is read without a check, so a way
    // with neither of the other two must carry one.
    if (way.localDNSItem) return "L:" + way.localDNSItem->host;
    if (way.gatewayItem) return "G:" + way.gatewayItem->host + "@" + way.gatewayItem->aliasUrl;
    return "P:" + way.normalItem->host;
}

std::vector<std::string> strategyTexts(const ZQRequesterStrategyManager::Strategies& ways) {
    std::vector<std::string> texts;
    for (const auto& way : ways) texts.push_back(strategyText(*way));
    return texts;
}

// Gives the bits in order, then zeros; counts the draws.
struct ScriptedBits {
    std::deque<bool> bits;
    int draws = 0;
    // The returned function captures this, so the ScriptedBits object must outlive every call made
    // through it. In the test below it is declared before the manager and so destroyed after it.
    ZQRequesterStrategyManager::RandomBit source() {
        return [this] {
            ++draws;
            if (bits.empty()) return false;
            const bool bit = bits.front();
            bits.pop_front();
            return bit;
        };
    }
};

}  // namespace

TEST(RequesterStrategy, ListsFollowTheHostListInOrder) {
    const struct {
        const char* name;
        test::WayEntity entity;
        std::deque<bool> bits;
        std::vector<std::string> ways;
        // One bit is drawn per gateway group and named host. The group without addresses draws
        // none, so three groups give 2 draws, and one group listed under two aliases also gives 2.
        int draws;
    } cases[] = {
        {"unknown host: its plain way alone", {}, {}, {"P:api.test"}, 0},
        {"two local-DNS addresses, then the plain way",
         {.localDns = {test::wayListItem("other.test", {"10.9.9.9"}),
                       test::wayListItem("api.test", {"10.0.0.1", "10.0.0.2"})}},
         {},
         {"L:10.0.0.1", "L:10.0.0.2", "P:api.test"},
         0},
        {"backup groups follow the main addresses",
         {.localDns = {test::wayListItem("api.test", {"10.0.0.1"}, {{}, {"10.0.1.1", "10.0.1.2"}})}},
         {},
         {"L:10.0.0.1", "L:10.0.1.1", "L:10.0.1.2", "P:api.test"},
         0},
        {"alias hosts each with their local-DNS ways",
         {.localDns = {test::wayListItem("alias.test", {"10.0.0.5"}), test::wayListItem("api.test", {"10.0.0.1"})},
          .aliases = {{"api.test", {"alias.test", "api.test", "alias.test", "second.test"}}}},
         {},
         {"L:10.0.0.1", "P:api.test", "L:10.0.0.5", "P:alias.test", "P:second.test"},
         0},
        {"gateway groups in order or reversed by one bit each, carrying the alias",
         {.gatewayDomains = {{"other.test", "x.test"}, {"api.test", "gw-alias.test"}},
          .gatewayItems = {test::wayListItem("gw.test", {"1.1.1.1", "1.1.1.2", "1.1.1.3"}), test::wayListItem("", {}),
                           test::wayListItem("gw.test", {"2.2.2.1", "2.2.2.2", "2.2.2.3"})}},
         {false, true},
         {"P:api.test", "G:1.1.1.1@gw-alias.test", "G:1.1.1.2@gw-alias.test", "G:1.1.1.3@gw-alias.test",
          "G:2.2.2.3@gw-alias.test", "G:2.2.2.2@gw-alias.test", "G:2.2.2.1@gw-alias.test"},
         2},
        {"gateways once for each host the gateway service names",
         {.gatewayDomains = {{"alias.test", "a1.test"}, {"api.test", "a2.test"}},
          .gatewayItems = {test::wayListItem("gw.test", {"1.1.1.1"})},
          .aliases = {{"api.test", {"alias.test"}}}},
         {},
         {"P:api.test", "P:alias.test", "G:1.1.1.1@a2.test", "G:1.1.1.1@a1.test"},
         2},
    };
    for (const auto& c : cases) {
        const test::ScopedAckEntity installed(c.entity);
        ScriptedBits bits{c.bits};
        // A new manager for each case is needed because lists are stored by host: every case asks
        // for api.test, and a shared manager would answer with the first case's list.
        const auto manager = ZQRequesterStrategyManager::create(bits.source());
        const auto ways = manager->getStrategiesWithHost("api.test");
        EXPECT_EQ(strategyTexts(*ways), c.ways) << c.name;
        EXPECT_EQ(bits.draws, c.draws) << c.name;
        for (const auto& way : *ways) {
            // Ways of alias hosts carry the asked host here too, although their own text shows,
            // for example, alias.test.
            EXPECT_EQ(way->mainHost, "api.test") << c.name;
            EXPECT_EQ(way->status(), ZQRequesterStrategy::kUntried) << c.name;
        }
        EXPECT_EQ(manager->getStrategiesWithHost("api.test"), ways) << c.name << ": built once";
    }
}

TEST(RequesterStrategy, WaysOwnCopiesOfTheirAddresses) {
    const test::ScopedAckEntity installed(
        {.gatewayDomains = {{"api.test", "alias.test"}}, .gatewayItems = {test::wayListItem("gw.test", {"1.1.1.1"})}});
    // Held while the ways are built, so that an alias written into the entity's own address would
    // show up below. Since one address can be listed under several aliases, each way needs its own
    // copy to carry its alias.
    const auto entity = currentAckEntity();
    const auto manager = ZQRequesterStrategyManager::create();
    const auto ways = manager->createStrategies("api.test");
    ASSERT_EQ(ways.size(), 2u);
    EXPECT_EQ(ways[1]->gatewayItem->aliasUrl, "alias.test");
    EXPECT_TRUE(entity->dicSerEntity.at("999")->ackList[0].addresses[0].aliasUrl.empty());
    EXPECT_TRUE(manager->createStrategies("").empty());
}

TEST(RequesterStrategy, StatusMovesStoreNewListsAndLeaveSnapshots) {
    const test::ScopedAckEntity installed({.localDns = {test::wayListItem("api.test", {"10.0.0.1", "10.0.0.2"})}});
    const auto manager = ZQRequesterStrategyManager::create();
    const auto first = manager->getStrategiesWithHost("api.test");
    // These are the very ways the manager lists, so a status set on them moves them in its stored
    // list.
    const auto a = (*first)[0], b = (*first)[1], c = (*first)[2];
    const auto order = [&] { return strategyTexts(*manager->getStrategiesWithHost("api.test")); };

    // A way that already stands where its new status would put it causes no new list, so the same
    // pointer comes back.
    c->setStatus(ZQRequesterStrategy::kFailed);  // already last
    EXPECT_EQ(manager->getStrategiesWithHost("api.test"), first);
    a->setStatus(ZQRequesterStrategy::kSucceeded);  // already first
    EXPECT_EQ(manager->getStrategiesWithHost("api.test"), first);

    // Moving the first way to the end gives a new stored list; the one handed out earlier keeps
    // its order, so a caller can go on iterating over it.
    a->setStatus(ZQRequesterStrategy::kFailed);
    EXPECT_EQ(order(), (std::vector<std::string>{"L:10.0.0.2", "P:api.test", "L:10.0.0.1"}));
    EXPECT_EQ(strategyTexts(*first), (std::vector<std::string>{"L:10.0.0.1", "L:10.0.0.2", "P:api.test"}));
    b->setStatus(ZQRequesterStrategy::kFailed);
    a->setStatus(ZQRequesterStrategy::kFailed);  // unchanged status: no move
    EXPECT_EQ(order(), (std::vector<std::string>{"P:api.test", "L:10.0.0.1", "L:10.0.0.2"}));
    b->setStatus(ZQRequesterStrategy::kSucceeded);
    EXPECT_EQ(order(), (std::vector<std::string>{"L:10.0.0.2", "P:api.test", "L:10.0.0.1"}));
    EXPECT_EQ(b->getStatus(), ZQRequesterStrategy::kSucceeded);
    EXPECT_EQ(a->getStatus(), ZQRequesterStrategy::kFailed);
}

TEST(RequesterStrategy, ListsAreDroppedEvery600SecondsAndRebuiltFromTheEntityThen) {
    test::ManualClockScope clock;
    test::ScopedAckEntity installed;
    const auto manager = ZQRequesterStrategyManager::create();
    const auto old = manager->getStrategiesWithHost("api.test");
    ASSERT_EQ(strategyTexts(*old), std::vector<std::string>{"P:api.test"});
    installed.set({.localDns = {test::wayListItem("api.test", {"10.0.0.1"})}});

    // The new entity alone does not touch a stored list: one second before the limit the old
    // pointer still comes back.
    clock.advance(599);
    EXPECT_EQ(manager->getStrategiesWithHost("api.test"), old);
    clock.advance(1);
    // The clear may come a little after the clock has moved, so the test polls. The first request
    // after the clear builds the new list from the entity installed by then.
    ASSERT_TRUE(test::waitUntil([&] { return manager->getStrategiesWithHost("api.test") != old; }))
        << "no clear at 600 s";
    EXPECT_EQ(strategyTexts(*manager->getStrategiesWithHost("api.test")),
              (std::vector<std::string>{"L:10.0.0.1", "P:api.test"}));

    // A way of the old list joins the new one.
    (*old)[0]->setStatus(ZQRequesterStrategy::kSucceeded);
    // The old plain way is a different object from the new one, so it is put in front and not
    // merged: two ways become three, two of them with the same text.
    const auto joined = manager->getStrategiesWithHost("api.test");
    EXPECT_EQ(strategyTexts(*joined), (std::vector<std::string>{"P:api.test", "L:10.0.0.1", "P:api.test"}));
    EXPECT_EQ((*joined)[0], (*old)[0]);

    // The second clear also drops the way that had joined, which leaves the two ways built from
    // the entity.
    clock.advance(600);
    ASSERT_TRUE(test::waitUntil([&] { return manager->getStrategiesWithHost("api.test") != joined; }))
        << "no second clear";
    EXPECT_EQ(manager->getStrategiesWithHost("api.test")->size(), 2u);
}

TEST(RequesterStrategy, ContendingThreadsKeepEveryWayOnce) {
    const test::ScopedAckEntity installed({.localDns = {test::wayListItem("api.test", {"10.0.0.1", "10.0.0.2"})},
                                           .gatewayDomains = {{"api.test", "alias.test"}},
                                           .gatewayItems = {test::wayListItem("gw.test", {"1.1.1.1", "1.1.1.2"})}});
    const auto manager = ZQRequesterStrategyManager::create();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (unsigned seed = 0; seed < 8; ++seed) {
        threads.emplace_back([&, seed] {
            std::minstd_rand random(seed);
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 400; ++i) {
                // Holding the list keeps the reference taken from it valid while other threads
                // replace or remove the stored one.
                const auto ways = manager->getStrategiesWithHost("api.test");
                const auto& way = (*ways)[random() % ways->size()];
                way->setStatus(random() % 2 ? ZQRequesterStrategy::kFailed : ZQRequesterStrategy::kSucceeded);
                // Runs at i = 99, 199, 299 and 399, so threads often set a status on ways whose
                // list has already been removed.
                if (i % 100 == 99) manager->removeAll();
            }
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    const auto ways = manager->getStrategiesWithHost("api.test");
    auto sorted = *ways;
    // Sorting the pointers brings equal ones together. Two ways with the same text from different
    // builds are allowed; the same object twice is not.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a way listed twice";
    // Two local-DNS ways, the plain way and two gateway ways make 5. Ways from removed lists may
    // have joined, so there can be more.
    EXPECT_GE(sorted.size(), 5u);
}
