/*
 * Runs the global hot keys through the portal back end against a fake portal on a private D-Bus
 * session bus. Registering sends the shortcuts to the portal, and an activation comes back through
 * the main run loop as a player action recorded in the shell's calls. The bus must be up before
 * the portal and the back end are opened, and the back end must be installed before
 * registerHotKey.
 */
#include "player/keys/GlobalHotKey.h"

#include "ControlSettingsFixture.h"
#include "platform/hotkey/PortalHotKeys.h"
#include "platform/runloop/RunLoop.h"
#include "support/FakePortal.h"
#include "support/Wait.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using plat::Value;
using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

// A private session bus that the test starts (dbus-daemon), for the time
// of one test.
class PrivateSessionBus {
public:
    // g_test_dbus_up points the session bus address in the environment at this daemon, so
    // connections opened later reach it.
    PrivateSessionBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_); }
    ~PrivateSessionBus() {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    // A copy would stop and release the same bus twice.
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

private:
    GTestDBus* bus_;
};

class PortalHotKeyTest : public test::ControlSettingsTest {
protected:
    void TearDown() override {
        // The hot keys go first, while the service they registered with is still installed.
        global.reset();
        plat::GlobalHotKeyService::install(nullptr);
        ControlSettingsTest::TearDown();
    }

    // Activations arrive as bus messages, so the main loop has to run for them. Comparing the
    // whole list makes an unexpected extra call fail too.
    bool runUntilCalls(const Calls& expected) {
        return plat::RunLoop::main().runUntil([&] { return shell->calls == expected; }, test::scaled(10s));
    }

    PrivateSessionBus bus;
    std::unique_ptr<GlobalHotKey> global = std::make_unique<GlobalHotKey>();
};

TEST_F(PortalHotKeyTest, WithoutThePortalOnTheBusThereIsNoPortalBackEnd) {
    EXPECT_EQ(plat::PortalHotKeys::open(), nullptr);
}

TEST_F(PortalHotKeyTest, BindsTheEightInOneSessionAndRunsActivatedActions) {
    test::FakePortal portal({"GlobalHotKeyLike"});
    auto service = plat::PortalHotKeys::open();
    ASSERT_NE(service, nullptr);
    plat::GlobalHotKeyService::install(std::move(service));
    global->registerHotKey();

    const auto calls = portal.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "CreateSession");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateSession"), 1) << "one session per run";
    const auto bound = portal.lastBound();
    // Eight actions less the one that the fake portal leaves out.
    EXPECT_EQ(bound.size(), 7u) << "the left-out Like is not asked again";
    EXPECT_EQ(bound.at("GlobalHotKeyPlay").first, "CTRL+ALT+space");
    EXPECT_EQ(bound.at("GlobalHotKeyOpenLyric").first, "CTRL+ALT+r");
    EXPECT_FALSE(bound.at("GlobalHotKeyPlay").second.empty()) << "a description";

    // The left-out action is refused, and the old keys stay.
    EXPECT_FALSE(global->changeHotKey({Value(3), Value(6144)}, "GlobalHotKeyLike"));
    // The pair 3 and 6144 reaches the portal as CTRL+ALT+f.
    EXPECT_TRUE(global->changeHotKey({Value(3), Value(6144)}, "GlobalHotKeyNext"));
    EXPECT_EQ(portal.lastBound().at("GlobalHotKeyNext").first, "CTRL+ALT+f");

    // The first two must have no effect. Had either run, its call would stand in the list, which
    // would then not equal "playNext" alone.
    portal.activate("GlobalHotKeyLike");
    portal.activate("GlobalHotKeyPlay", true);  // another session's
    portal.activate("GlobalHotKeyNext");
    EXPECT_TRUE(runUntilCalls({"playNext"})) << "only the bound shortcut of our session runs";
    portal.activate("GlobalHotKeyPre");
    EXPECT_TRUE(runUntilCalls({"playNext", "playPre"}));
}

}  // namespace
