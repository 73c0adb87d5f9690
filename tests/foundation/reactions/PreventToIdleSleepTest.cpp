/*
 * Checks that idle sleep is held off exactly while the setting is on and a song counts as playing,
 * and that the logind backend can hold and release such a request. The first group sends settings
 * and player statuses through the shared hub to a guard, whose requests go to a recording backend.
 * The second group uses the real LogindInhibitor and picks its tests by whether logind answers on
 * the system bus.
 */
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/reactions/PreventToIdleSleep.h"
#include "platform/system/LogindInhibitor.h"
#include "platform/system/PowerAssertion.h"
#include "platform/system/SystemLog.h"
#include "support/PlayerStatusPrint.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using plat::Value;

// Records every request; creation fails while `refuse` is set.
class RecordingPower final : public plat::PowerAssertion::Backend {
public:
    std::optional<plat::PowerAssertion::ID> create(std::string_view type, int level, std::string_view name) override {
        // Recorded before the refusal, so failed attempts count among the requests too.
        requests.push_back("create " + std::string(type) + " " + std::to_string(level) + " " + std::string(name));
        if (refuse) return std::nullopt;
        // Ids start at 1, which leaves 0 free to mean that nothing is held.
        held.insert(++lastID);
        return lastID;
    }
    bool release(plat::PowerAssertion::ID id) override {
        requests.push_back("release " + std::to_string(id));
        // erase answers 1 only for an id still held, so an unknown id or a second release gives
        // false.
        return held.erase(id) == 1;
    }

    bool refuse = false;
    plat::PowerAssertion::ID lastID = 0;
    std::set<plat::PowerAssertion::ID> held;
    std::vector<std::string> requests;
};

class PreventToIdleSleepTest : public testing::Test {
protected:
    void SetUp() override { hub.addNotifyWithDelegate(guard); }
    // The hub lives as long as the process while each test makes a new guard, so the guard has to
    // sign off here.
    void TearDown() override { hub.removeNotifyWithDelegate(guard); }

    // The hub is shared by all tests and the creation test expects the default of true, so a test
    // that turns the setting off must turn it on again before it ends.
    void setting(bool on) { hub.updateValue(Value{{"BasePreventSleep", on}}, "Base", HubValueKind::Settings, true); }
    void status(PlayerStatus playerStatus) {
        hub.updateValue(Value{{"status", playerStatusNumber(playerStatus)}}, "playStatus", HubValueKind::PlayAttribute,
                        true);
    }

    AppNotifyCenter& hub = AppNotifyCenter::shared();
    // Must stay above guard, whose initialiser uses it: members are initialised in the order they
    // are declared.
    const std::shared_ptr<RecordingPower> power = std::make_shared<RecordingPower>();
    const std::shared_ptr<PreventToIdleSleep> guard = std::make_shared<PreventToIdleSleep>(power);
};

TEST_F(PreventToIdleSleepTest, CreationReadsTheStoredSettingAndHoldsNothing) {
    EXPECT_TRUE(guard->prevented());  // the built-in default
    EXPECT_FALSE(guard->playing());
    EXPECT_EQ(guard->assertionID(), 0u);
}

TEST_F(PreventToIdleSleepTest, PlayStatusesThatStopPlaying) {
    setting(true);
    using S = PlayerStatus;
    // Playing and not playing alternate, so every row forces a change. Only Paused, Stopped and
    // Failed let go; Ended still counts as playing.
    const std::vector<std::pair<PlayerStatus, bool>> cases = {
        {S::Ready, true},         {S::Paused, false}, {S::Ended, true},     {S::Stopped, false},
        {S::PipelineBuilt, true}, {S::Failed, false}, {S::SourceSet, true},
    };
    for (const auto& [playerStatus, playing] : cases) {
        SCOPED_TRACE(testing::Message() << "status " << testing::PrintToString(playerStatus));
        status(playerStatus);
        EXPECT_EQ(guard->playing(), playing);
        EXPECT_EQ(guard->assertionID() != 0, playing);
        EXPECT_EQ(power->held.size(), playing ? 1u : 0u);
    }
}

TEST_F(PreventToIdleSleepTest, SettingOffReleasesAtOnceAndOnAgainCreatesANewOne) {
    setting(true);
    status(PlayerStatus::Ready);
    const auto first = guard->assertionID();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(power->requests.front(), "create PreventUserIdleSystemSleep 255 Music is playing");
    status(PlayerStatus::Ready);  // still playing: nothing new
    EXPECT_EQ(power->requests.size(), 1u);

    setting(false);
    EXPECT_EQ(guard->assertionID(), 0u);
    EXPECT_TRUE(power->held.empty());
    setting(true);
    EXPECT_NE(guard->assertionID(), 0u);
    EXPECT_NE(guard->assertionID(), first);
    // Create, release, create: a released assertion is not taken up again, a new one is requested.
    EXPECT_EQ(power->requests.size(), 3u);

    // Other settings and other play keys change nothing.
    hub.updateValue(Value{{"PlayMode", 1}}, "Base", HubValueKind::Settings, true);
    // The right key in the wrong group: the setting counts only under "Base", just as the status
    // below counts only under "playStatus".
    hub.updateValue(Value{{"BasePreventSleep", false}}, "Lyric", HubValueKind::Settings, true);
    hub.updateValue(Value{{"status", 7}}, "playPosition", HubValueKind::PlayAttribute, true);
    EXPECT_EQ(power->requests.size(), 3u);
}

TEST_F(PreventToIdleSleepTest, AFailedCreationHoldsNothingAndTheNextChangeTriesAgain) {
    setting(true);
    power->refuse = true;
    status(PlayerStatus::Ready);
    EXPECT_EQ(guard->assertionID(), 0u);
    status(PlayerStatus::Stopped);
    EXPECT_EQ(power->requests.size(), 1u) << "nothing held, nothing to release";
    power->refuse = false;
    // After Stopped this is a change again, so creation is tried anew. Together with the refused
    // attempt that makes two requests.
    status(PlayerStatus::Ready);
    EXPECT_NE(guard->assertionID(), 0u);
    EXPECT_EQ(power->requests.size(), 2u);
}

// busctl exits with 0 when it can describe the owner of the name. The answer splits the tests
// below, so that either the one without logind or the one with it runs.
bool systemBusHasLogind() { return test::runProcess({"busctl", "status", "org.freedesktop.login1"}).exitCode == 0; }

TEST(LogindInhibitor, WithoutLogindCreationFails) {
    if (systemBusHasLogind()) GTEST_SKIP() << "logind answers on this machine; the real check runs instead";
    plat::LogindInhibitor inhibitor;
    EXPECT_FALSE(inhibitor.create("PreventUserIdleSystemSleep", 255, "Music is playing"));
    EXPECT_FALSE(inhibitor.release(1));
}

TEST(LogindInhibitor, AMissingSystemBusIsLoggedOnceAndNeverOnStandardError) {
    const test::TempDir dir;
    // The folder exists but holds no such socket, so connecting fails on every machine, with or
    // without logind.
    const test::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
    std::vector<std::string> logged;
    const plat::Subscription sink = plat::addSystemLogSink([&](const std::string& line) { logged.push_back(line); });
    plat::LogindInhibitor inhibitor;
    testing::internal::CaptureStderr();
    for (int song = 0; song < 3; ++song)
        EXPECT_FALSE(inhibitor.create("PreventUserIdleSystemSleep", 255, "Music is playing"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Three failures of the same inhibitor leave a single line in the log.
    ASSERT_EQ(logged.size(), 1u);
    // rfind with position 0 tests for a prefix. What follows is the text of the bus error, which
    // the test leaves open.
    EXPECT_EQ(logged[0].rfind("power assertion: system bus failed: ", 0), 0u) << logged[0];
}

TEST(LogindInhibitor, HoldsAnIdleInhibitorUntilRelease) {
    if (!systemBusHasLogind()) GTEST_SKIP() << "skipped: no logind on the system bus (busctl status failed)";
    plat::LogindInhibitor inhibitor;
    const auto id = inhibitor.create("PreventUserIdleSystemSleep", 255, "Music is playing");
    ASSERT_TRUE(id) << "logind refused the inhibitor";
    // The list covers the inhibitors of the whole system, so finding the name shows that logind
    // itself holds the request.
    const auto listed = test::runProcess({"systemd-inhibit", "--list", "--no-pager"}).output;
    EXPECT_NE(listed.find("Music is playing"), std::string::npos) << listed;
    EXPECT_TRUE(inhibitor.release(*id));
    EXPECT_FALSE(inhibitor.release(*id));
}

}  // namespace
