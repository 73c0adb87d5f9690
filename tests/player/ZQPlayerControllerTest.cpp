/*
 * Pins down how a registry of player members keeps its list and asks members to stop. Most tests
 * build a registry of their own, register members that log or count each `askStop`, and compare
 * the log with the expected order. The last two change the list while it is being walked, first
 * from inside a member and then from several threads, so a walk has to work on a state of the list
 * that later changes do not disturb.
 */
#include "player/core/ZQPlayerController.h"

#include "player/core/ZQCorePlayerManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Member = ZQPlayerController::Member;

// A member that notes its name in a shared log when asked to stop, and may
// act on the registry from inside `askStop`.
class NamedMember final : public ZQPlayControlProtocol {
public:
    NamedMember(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    // The name is logged before the hook runs, so whatever the hook causes appears behind it in
    // the log.
    void askStop() override {
        log_.push_back(name_);
        if (onAsk) onAsk();
    }
    std::function<void()> onAsk;

private:
    std::string name_;
    // Shared by the members of a test and not owned, so the log must outlive them; the tests
    // declare it first.
    std::vector<std::string>& log_;
};

}  // namespace

TEST(ZQPlayerControllerTest, OneSharedRegistryThatEveryPlayerManagerHolds) {
    const auto& shared = ZQPlayerController::sharedPlayerController();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(ZQPlayerController::sharedPlayerController(), shared);
    const ZQCorePlayerManager manager;
    EXPECT_EQ(manager.playerController(), shared);
}

TEST(ZQPlayerControllerTest, MembersAreKeptOnceInRegistrationOrder) {
    std::vector<std::string> log;
    ZQPlayerController registry;
    const auto a = std::make_shared<NamedMember>("a", log);
    const auto b = std::make_shared<NamedMember>("b", log);
    registry.registerControlMember(a);
    registry.registerControlMember(b);
    registry.registerControlMember(a);
    // Null is ignored and the second `a` neither adds an entry nor moves the first, so the list
    // stays a, b.
    registry.registerControlMember(nullptr);
    EXPECT_EQ(registry.memberArray(), (std::vector<Member>{a, b}));
    registry.removeControlMember(a);
    registry.removeControlMember(a);
    EXPECT_EQ(registry.memberArray(), (std::vector<Member>{b}));
    // Setting the whole list follows the same rules: nulls are dropped and the first of two equal
    // members counts, so b, null, a, b becomes b, a.
    registry.setMemberArray({b, nullptr, a, b});
    EXPECT_EQ(registry.memberArray(), (std::vector<Member>{b, a}));
}

TEST(ZQPlayerControllerTest, AskingToStopSparesTheMembersThatKeepPlaying) {
    std::vector<std::string> log;
    const auto a = std::make_shared<NamedMember>("a", log);
    const auto b = std::make_shared<NamedMember>("b", log);
    const auto c = std::make_shared<NamedMember>("c", log);
    const auto stranger = std::make_shared<NamedMember>("stranger", log);
    struct Case {
        std::vector<Member> members;
        std::vector<Member> keepPlaying;
        std::vector<std::string> asked;
    };
    // Sparing a member that was never registered changes nothing, and sparing the sole member
    // leaves nobody to ask.
    const Case cases[] = {
        {{a, b, c}, {}, {"a", "b", "c"}}, {{c, a, b}, {}, {"c", "a", "b"}}, {{a}, {a}, {}},
        {{a, b, c}, {b}, {"a", "c"}},     {{a, b}, {stranger}, {"a", "b"}}, {{}, {}, {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ZQPlayerController registry;
        for (const Member& member : cases[i].members) registry.registerControlMember(member);
        log.clear();
        registry.askOtherStopExceptMember(cases[i].keepPlaying);
        EXPECT_EQ(log, cases[i].asked);
    }
    ZQPlayerController registry;
    log.clear();
    registry.askStopMember(b);  // registered or not
    registry.askStopMember(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
}

TEST(ZQPlayerControllerTest, AMemberMayChangeTheRegistryWhileItIsAsked) {
    std::vector<std::string> log;
    ZQPlayerController registry;
    const auto a = std::make_shared<NamedMember>("a", log);
    const auto b = std::make_shared<NamedMember>("b", log);
    const auto late = std::make_shared<NamedMember>("late", log);
    // `a` asks `b` itself, leaves and brings in another; the walk still asks
    // `b`, the newcomer only the next walk.
    a->onAsk = [&] {
        registry.askStopMember(b);
        registry.removeControlMember(a);
        registry.registerControlMember(late);
    };
    registry.registerControlMember(a);
    registry.registerControlMember(b);
    registry.askOtherStopExceptMember();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "b"}));
    // `a` has left by now, so its hook does not run again and `b` is asked once.
    log.clear();
    registry.askOtherStopExceptMember();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "late"}));
}

TEST(ZQPlayerControllerTest, RegisteringFromManyThreadsWhileWalking) {
    // Members that count their asks; run under the thread sanitizer this
    // shows the list is never seen half changed.
    class Counter final : public ZQPlayControlProtocol {
    public:
        void askStop() override { ++asks; }
        std::atomic<int> asks{0};
    };
    ZQPlayerController registry;
    const auto steady = std::make_shared<Counter>();
    registry.registerControlMember(steady);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&registry] {
            for (int i = 0; i < 200; ++i) {
                const auto member = std::make_shared<Counter>();
                registry.registerControlMember(member);
                // The thread spares just its own member; it may meet those of the other threads,
                // whose counts are not checked.
                registry.askOtherStopExceptMember(std::vector<Member>{member});
                registry.removeControlMember(member);
            }
        });
    }
    for (int i = 0; i < 200; ++i) registry.askOtherStopExceptMember();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(registry.memberArray(), (std::vector<Member>{steady}));
    // `steady` was registered before the threads began and is never spared, so each walk asks it
    // once: 200 from this thread and 200 from each of three others, 800 together.
    EXPECT_EQ(steady->asks, 200 + 3 * 200);
}
