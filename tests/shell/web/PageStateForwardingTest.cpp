/*
 * Drives state changes into the notification hub, the notification center and the window registry,
 * and checks which messages reach the page. Playback goes out as command 22, settings and view
 * changes as 21, downloads and uploads as 23. A test opens the main form, registers the page for
 * some of these numbers, feeds a change through the small helpers and reads the result back with
 * sent(). Registration must come before the feeding, because a change is forwarded or dropped at
 * the moment it happens. sent() keeps a reading mark per command pair, so a check sees what came
 * in since the previous check of that pair.
 */
#include "../commands/MainFormPage.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "platform/files/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"

#include <gtest/gtest.h>

#include <mutex>

using plat::Value;

namespace {

/// The main form, showing the shipped "AllViewName", with a page that
/// registers for the command numbers a test names. The hub is fed as the
/// player and the download management feed it.
class PageStateForwardingTest : public test::MainFormPageTest {
protected:
    void SetUp() override {
        MainFormPageTest::SetUp();
        // The resource folder is one setting for the whole process, so the old value is kept here
        // for TearDown to put back. The shipped folder has to be in place before a test opens the
        // main form.
        previousResources_ = plat::resourceFolder();
        plat::setResourceFolder(std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources");
    }
    // The folder is restored after the base fixture has been torn down, so whatever the base takes
    // down still sees the resources it ran with.
    void TearDown() override {
        MainFormPageTest::TearDown();
        plat::setResourceFolder(previousResources_);
    }

    // A failed ASSERT leaves this helper but not the calling test, which then runs on with the
    // failure already recorded.
    void openPageRegisteredFor(std::string_view registers) {
        ASSERT_TRUE(openMainForm());
        registerFor(registers);
    }
    /// The page's registration, which replaces the one before.
    void registerFor(std::string_view registers) {
        // The text is pasted into the message as raw JSON, so a caller must pass a complete JSON
        // value such as [22]. That also lets a test register quoted numbers on purpose.
        const auto reply = page().postMessage(
            "Supercall", R"({"cmd": 11, "subCmd": 2, "params": {"registers": )" + std::string(registers) + "}}");
        ASSERT_TRUE(reply && reply->answered);
    }

    /// The data of the messages sent to the page as cmd/subCmd since the last call.
    std::vector<Value> sent(std::int64_t cmd, std::int64_t subCmd) {
        // sentToPage() hands back the whole history on every call, so the loop starts at the mark
        // kept for this pair. The first call for a pair finds no mark, and the map then supplies
        // 0.
        const auto all = sentToPage();
        std::vector<Value> data;
        for (std::size_t i = seen_[{cmd, subCmd}]; i < all.size(); ++i) {
            if (all[i]["cmd"] == Value(cmd) && all[i]["subCmd"] == Value(subCmd)) data.push_back(all[i]["data"]);
        }
        // The mark is the length of the whole history, not the number of matches. Messages of
        // other pairs that were passed over are not lost, since those pairs have marks of their
        // own.
        seen_[{cmd, subCmd}] = all.size();
        return data;
    }

    // Takes the full value, so a test can add fields such as "playError" or use a number that
    // belongs to no status.
    static void playStatus(Value status) {
        AppNotifyCenter::shared().updateValue(std::move(status), "playStatus", HubValueKind::PlayAttribute, true);
    }
    static void playStatus(PlayerStatus status) { playStatus(Value{{"status", playerStatusNumber(status)}}); }
    // The position is in milliseconds. The duration is fixed at 240000, which is why a test that
    // compares whole messages expects that number.
    static void position(double milliseconds) {
        plat::NotificationCenter::defaultCenter().post(kZQAudioPlayerPlayNotification, Value(),
                                                       Value{{"position", milliseconds}, {"duration", 240000.0}});
    }
    // The argument is a fraction, so 0.51 stands for 51 percent.
    static void cache(float present) {
        plat::NotificationCenter::defaultCenter().post(kZQTovuPlayerCacheBufferChangeNotification, Value(),
                                                       Value{{"present", present}});
    }

private:
    std::filesystem::path previousResources_;
    // Maps a cmd/subCmd pair to the index in the page's history where the next sent() call for
    // that pair starts reading.
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> seen_;
};

std::vector<double> positionsOf(const std::vector<Value>& sends) {
    std::vector<double> positions;
    for (const auto& data : sends) positions.push_back(data["position"].toDouble());
    return positions;
}

// A report passes when it lies in second 0 or in another whole second than the last one sent. So
// 0, 40 and 80 all pass, while 1040 is dropped after 1000. The seek from 61000 back to 10000
// passes because the second differs; it need not be larger.
TEST_F(PageStateForwardingTest, PositionsPassDuringTheFirstSecondThenOncePerSecond) {
    openPageRegisteredFor("[22]");
    playStatus(PlayerStatus::Ready);
    struct Step {
        const char* what;
        std::vector<double> positions;
        std::vector<double> sent;
    };
    const std::vector<Step> steps{
        {"the first second", {0, 40, 80}, {0, 40, 80}},
        {"second 1", {1000, 1040}, {1000}},
        {"second 2", {2000}, {2000}},
        {"a later second", {61000, 61500}, {61000}},
        {"a seek back", {10000}, {10000}},
    };
    for (const auto& step : steps) {
        // The whole batch is posted before anything is read, so the comparison shows both which
        // reports were let through and in what order.
        for (const double p : step.positions) position(p);
        EXPECT_EQ(positionsOf(sent(22, 2)), step.sent) << step.what;
    }
    // The last step left second 10 behind. This send makes 61 the last second, which the check
    // after the new song depends on.
    position(61000);
    ASSERT_EQ(sent(22, 2).size(), 1u);

    // A new song at the same second as the last one still gets its position.
    playStatus(PlayerStatus::Ready);
    // Without the Ready status just before it, this report would repeat second 61 and be dropped.
    position(61000);
    const auto afterStart = sent(22, 2);
    ASSERT_EQ(afterStart.size(), 1u);
    EXPECT_EQ(afterStart[0], (Value{{"duration", 240000.0}, {"position", 61000.0}}));
}

// Reports come 24 to the second. Numbers 0 to 23 fall into the first second and all pass, which
// gives 24. After that numbers 24, 48 and so on up to 216 open the seconds 1 to 9, which gives 9
// more.
TEST_F(PageStateForwardingTest, TenSecondsOfPositionReportsGiveThirtyThreeSends) {
    openPageRegisteredFor("[22]");
    playStatus(PlayerStatus::Ready);
    // Multiplying before dividing keeps the second boundaries exact: report 24 gives 24000 / 24 =
    // 1000 and cannot land just below it.
    for (int report = 0; report < 240; ++report) position(report * 1000.0 / 24.0);
    EXPECT_EQ(sent(22, 2).size(), 24u + 9u);
}

TEST_F(PageStateForwardingTest, CacheProgressPassesAtZeroAndOncePerWholePercent) {
    openPageRegisteredFor("[22]");
    playStatus(PlayerStatus::Ready);
    {
        const auto& song = PlayingInfo::shared();
        // The expected messages carry these two speeds, so they are set before the first cache
        // report. The lock ends with this block, ahead of the reports, so that code reading the
        // speeds can take it.
        std::lock_guard lock(*song);
        song->cacheAvgSpeed = 300;
        song->cacheCurrentSpeed = 120;
    }
    struct Step {
        std::vector<float> fractions;
        std::size_t sends;
    };
    // Zero passes even when repeated, hence two sends for the first step. 0.501 and 0.505 are both
    // 50 percent and give one send, 0.51 is a new percent, and its repeat gives none. The steps
    // build on each other, so their order matters.
    for (const auto& step :
         {Step{{0.0f, 0.0f}, 2}, Step{{0.501f, 0.505f}, 1}, Step{{0.51f}, 1}, Step{{0.51f}, 0}, Step{{0.0f}, 1}}) {
        for (const float f : step.fractions) cache(f);
        const auto sends = sent(22, 3);
        ASSERT_EQ(sends.size(), step.sends) << "after " << step.fractions.back();
        if (!sends.empty()) {
            // The first fraction of a batch is the one that passes, and it is sent as it came:
            // 0.501, not 0.5 or 50.
            EXPECT_EQ(sends.front(),
                      (Value{{"progress", step.fractions.front()}, {"avgSpeed", 300}, {"curSpeed", 120}}));
        }
    }
    // After a new song its first percent passes even when it equals the last one.
    cache(0.51f);
    // The last step sent zero, so 51 percent is a change here. The next report repeats it and is
    // dropped.
    EXPECT_EQ(sent(22, 3).size(), 1u);
    cache(0.51f);
    EXPECT_EQ(sent(22, 3).size(), 0u);
    // Ready makes the forwarder forget the last percent. The same fraction that was dropped a
    // moment ago now passes.
    playStatus(PlayerStatus::Ready);
    cache(0.51f);
    EXPECT_EQ(sent(22, 3).size(), 1u);
}

// A status number reaches the page as a word under "type". For ordinary statuses that word is the
// whole message, while a failure keeps its number and error fields and gains the type "error".
TEST_F(PageStateForwardingTest, StatusesAreSentByName) {
    openPageRegisteredFor("[22]");
    struct Case {
        Value status;
        Value sent;
    };
    using S = PlayerStatus;
    const auto status = [](std::uint64_t number) { return Value{{"status", number}}; };
    const auto named = [&](S s) { return status(playerStatusNumber(s)); };
    const std::uint64_t failed = playerStatusNumber(S::Failed);
    // Numbers without a status, here 2 and 11, still produce a message; its type is empty. The
    // failure rows show that the error fields are passed on unchanged.
    const std::vector<Case> cases{
        {named(S::Ready), Value{{"type", "start"}}},
        {named(S::OutputBufferFilled), Value{{"type", "seek"}}},
        {named(S::Playing), Value{{"type", "play"}}},
        {named(S::Buffering), Value{{"type", "buffer"}}},
        {named(S::Paused), Value{{"type", "pause"}}},
        {named(S::Stopped), Value{{"type", "stop"}}},
        {named(S::Ended), Value{{"type", "end"}}},
        {status(2), Value{{"type", ""}}},  // numbers that name no status
        {status(11), Value{{"type", ""}}},
        {Value{{"status", failed}, {"playError", "x"}},
         Value{{"status", failed}, {"playError", "x"}, {"type", "error"}}},
        {Value{{"status", failed}, {"downloadError", "d3"}, {"playError", "d3"}},
         Value{{"status", failed}, {"downloadError", "d3"}, {"playError", "d3"}, {"type", "error"}}},
    };
    for (const auto& c : cases) {
        playStatus(c.status);
        const auto sends = sent(22, 1);
        // Exactly one message per status is required before sends[0] may be read. The ASSERT also
        // ends the test on an empty list.
        ASSERT_EQ(sends.size(), 1u) << c.status.description();
        EXPECT_EQ(sends[0], c.sent) << c.status.description();
    }
}

// Every row feeds the same four changes and differs in the registration alone. The row with quoted
// numbers forwards nothing, so strings in the list do not count as command numbers.
TEST_F(PageStateForwardingTest, OnlyRegisteredNumbersAreForwarded) {
    struct Case {
        const char* registers;
        bool play;
        bool settings;
        bool download;
    };
    ASSERT_TRUE(openMainForm());
    for (const auto& c : {Case{"[22]", true, false, false}, Case{R"(["22", "21", "23"])", false, false, false},
                          Case{"[21, 23]", false, true, true}, Case{"[]", false, false, false}}) {
        // The page stays open across the rows, so this also shows that a registration replaces the
        // earlier one: 22 is silent again in the [21, 23] row, and the empty list at the end
        // switches everything off.
        registerFor(c.registers);
        playStatus(PlayerStatus::Playing);
        AppNotifyCenter::shared().updateValue(Value{{"Mode", 1}}, "Lyric", HubValueKind::Settings, true);
        AppNotifyCenter::shared().updateValue(Value{{"hash", "h"}, {"status", 2}}, "downloadProgress",
                                              HubValueKind::DownloadRecord, true);
        WindowManager::shared().ViewNotify("MVView", Value{{"status", true}});
        EXPECT_EQ(sent(22, 1).size(), c.play ? 1u : 0u) << c.registers;
        // Two messages are due because the "Lyric" setting and the view change of "MVView" both go
        // out as 21/3.
        EXPECT_EQ(sent(21, 3).size(), c.settings ? 2u : 0u) << c.registers;
        EXPECT_EQ(sent(23, 1).size(), c.download ? 1u : 0u) << c.registers;
    }
}

TEST_F(PageStateForwardingTest, DownloadsUploadsAndSettingsCarryTheHubsValue) {
    openPageRegisteredFor("[21, 23]");
    auto& hub = AppNotifyCenter::shared();
    const Value progress{{"hash", "h1"}, {"status", 2}, {"progress", 0.4}};
    hub.updateValue(progress, "downloadProgress", HubValueKind::DownloadRecord, true);
    const Value upload{{"hash", "u1"}, {"progress", 0.7}};
    hub.updateValue(upload, "ZQUploadInfo", HubValueKind::DownloadRecord, true);
    hub.updateValue(Value{{"other", 1}}, "downloadSuccess", HubValueKind::DownloadRecord, true);
    // The key decides the subcommand: "downloadProgress" goes out as 1 and "ZQUploadInfo" as 2.
    // "downloadSuccess" has the same kind but adds to neither list.
    EXPECT_EQ(sent(23, 1), (std::vector<Value>{progress}));
    EXPECT_EQ(sent(23, 2), (std::vector<Value>{upload}));

    // Settings reach the page only when written for it, or when fired.
    hub.updateValue(Value{{"Mode", 2}}, "Lyric", HubValueKind::Settings, true, false);
    EXPECT_TRUE(sent(21, 3).empty()) << "a settings change not meant for pages was sent";
    hub.updateValue(Value{{"Mode", 2}, {"name", "own"}}, "Lyric", HubValueKind::Settings, true);
    hub.fireConfig("Base");
    // The written setting has a "name" of its own, which is kept instead of the key "Lyric". The
    // fired "Base" carries its key as the name.
    EXPECT_EQ(sent(21, 3), (std::vector<Value>{Value{{"name", "own"}, {"Mode", 2}}, Value{{"name", "Base"}}}));
}

TEST_F(PageStateForwardingTest, ViewsAreNamedByThePagesKeyWhenListed) {
    openPageRegisteredFor("[21]");
    // This table translates the registry's view names into the names the page uses.
    const auto& names = mainForm->webSuperCallDelegate()->dicWebNames();
    EXPECT_EQ(names.at("MVView"), "mv");
    EXPECT_EQ(names.at("DesktopView"), "desktopLyric");

    auto& registry = WindowManager::shared();
    registry.ViewNotify("MVView", Value{{"status", true}});
    registry.ViewNotify("PortraitView", Value{{"status", false}});
    registry.ViewNotify("UpdateView", Value{{"status", true}});
    registry.ViewNotify("MiniView", Value{{"name", "own"}, {"status", true}});
    // "MVView" and "PortraitView" are translated, "UpdateView" keeps the registry's name, and a
    // "name" already present in the value wins over both, as the "MiniView" row shows.
    EXPECT_EQ(sent(21, 3),
              (std::vector<Value>{
                  Value{{"name", "mv"}, {"status", true}}, Value{{"name", "portrait"}, {"status", false}},
                  Value{{"name", "UpdateView"}, {"status", true}}, Value{{"name", "own"}, {"status", true}}}));
}

TEST_F(PageStateForwardingTest, ADestroyedForwarderSendsNothing) {
    openPageRegisteredFor("[21, 22, 23]");
    // A second forwarder for the same page: while it lives the page hears twice.
    auto second = WebViewWebSuperCallDelegate::initWithName("MainForm");
    // The numbers are set directly on this forwarder. A registration message from the page would
    // go to the main form's own forwarder.
    second->setRegisterStrings({21, 22});
    playStatus(PlayerStatus::Playing);
    WindowManager::shared().ViewNotify("MVView", Value{{"status", true}});
    EXPECT_EQ(sent(22, 1).size(), 2u);
    EXPECT_EQ(sent(21, 3).size(), 2u);

    // The weak pointer proves that reset() dropped the last owner. If something else kept the
    // forwarder alive, the counts below would say nothing about its destruction.
    const std::weak_ptr<WebViewWebSuperCallDelegate> gone = second;
    second.reset();
    ASSERT_TRUE(gone.expired());
    playStatus(PlayerStatus::Paused);
    WindowManager::shared().ViewNotify("MVView", Value{{"status", false}});
    // The one message left comes from the main form's own forwarder, which is still registered for
    // all three numbers.
    EXPECT_EQ(sent(22, 1).size(), 1u);
    EXPECT_EQ(sent(21, 3).size(), 1u);

    // This new forwarder has no registered numbers, yet sendCommand delivers: registration filters
    // forwarded state changes, not direct sends.
    second = WebViewWebSuperCallDelegate::initWithName("MainForm");
    second->sendCommand(21, 3, Value{{"name", "any"}});
    EXPECT_EQ(sent(21, 3), (std::vector<Value>{Value{{"name", "any"}}})) << "sendCommand waited for a registration";
}

}  // namespace
