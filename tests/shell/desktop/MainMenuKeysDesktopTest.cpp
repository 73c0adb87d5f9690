#include "platform/desktop/DesktopFixture.h"

#include "RecordingPlayerShell.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/view/Menu.h"
#include "player/keys/HotKey.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenu.h"
#include "shell/ShellWiring.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

// The main menu's keys pressed on a real display: the desktop back-end's
// key events, the program's main menu with the local hot keys from the
// default settings, the application delegate and the player's controls,
// down to what the page is asked or the player does.

namespace {

using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

void setPlayStatus(std::uint64_t status) {
    const auto& info = PlayingInfo::shared();
    std::lock_guard lock(*info);
    info->playStatus = status;
}

/// The window's first responder, which gets the keys no menu item takes.
class KeyView final : public desktoptest::RecordingView {
public:
    using RecordingView::RecordingView;
    bool heard(int keyCode) const {
        return std::ranges::any_of(events, [&](const plat::Event& e) { return e.keyCode == keyCode; });
    }
};

class MainMenuKeysDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktoptest::backend();
        const auto settings = home_.path() / "config.plist";
        AppNotifyCenter::shared().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
        plat::Application::shared().setDelegate(makeAppDelegate(shellServices()));
        MainMenu::install();
        local.registerHotKey();
        window = desktoptest::mappedWindow(300, 300, 200, 120);
        target = std::make_shared<KeyView>(plat::Rect{0, 0, 200, 120});
        window->contentView()->addSubview(target);
        ASSERT_TRUE(window->makeFirstResponder(target));
        ASSERT_EQ(test::runProcess({"xdotool", "windowfocus", "--sync", std::to_string(desktoptest::xidOf(*window))})
                      .exitCode,
                  0);
        setPlayStatus(PlayingInfo::kStatusStopped);
        ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Stopped);
        volume_ = ZQAudioPlayer::shared()->getVolume();
    }
    void TearDown() override {
        window->close();
        setPlayStatus(PlayingInfo::kStatusStopped);
        // The player outlives the test: later tests hear it at its own volume.
        ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Stopped);
        ZQAudioPlayer::shared()->setVolume(volume_);
        plat::Application::shared().setMainMenu(nullptr);
        plat::Application::shared().setDelegate(nullptr);
        AppNotifyCenter::shared().stop();
    }

    /// Types `keys` through XTest and runs the main loop until `done`.
    static bool press(const std::string& keys, const std::function<bool()>& done) {
        EXPECT_EQ(test::runProcess({"xdotool", "key", keys}).exitCode, 0) << keys;
        return desktoptest::runUntil(done, test::scaled(10s));
    }
    bool pressAndHear(const std::string& keys, const Calls& calls) {
        return press(keys, [&] { return shell->calls == calls; });
    }

    test::ScopedPlayerShell shell;
    HotKey local;
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<KeyView> target;

private:
    const test::TempDir home_;
    float volume_ = 1;
};

TEST_F(MainMenuKeysDesktop, ArrowAndFunctionKeyCombinationsRunTheirActions) {
    EXPECT_TRUE(pressAndHear("super+Right", {"playNext"})) << "Super+Right: next";
    EXPECT_TRUE(pressAndHear("super+Left", {"playNext", "playPre"})) << "Super+Left: previous";

    const auto& player = ZQAudioPlayer::shared();
    player->setVolume(0.5f);
    const auto volumeIs = [&](float wanted) { return std::fabs(player->getVolume() - wanted) < 0.01f; };
    EXPECT_TRUE(press("super+Up", [&] { return volumeIs(0.6f); })) << "Super+Up: " << player->getVolume();
    EXPECT_TRUE(press("super+Down", [&] { return volumeIs(0.5f); })) << "Super+Down: " << player->getVolume();

    // Every function key types the same character here: only F5 is Like.
    ASSERT_TRUE(local.changeHotKey({plat::Value(96), plat::Value(0)}, "LocalHotKeyLike"));
    target->events.clear();
    EXPECT_TRUE(press("F6", [&] { return target->heard(97); })) << "F6 is no menu key: the view gets it";
    EXPECT_EQ(shell->calls.size(), 2u) << "F6 ran an action";
    EXPECT_TRUE(pressAndHear("F5", {"playNext", "playPre", "like"}));
}

TEST_F(MainMenuKeysDesktop, SpacePlaysOnceTheListHasPlayedToItsEnd) {
    // The record keeps "playing" after the last song ended.
    setPlayStatus(PlayingInfo::kStatusPlaying);
    ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Ended);
    EXPECT_TRUE(pressAndHear("space", {"play"}));
    ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Playing);
    EXPECT_TRUE(pressAndHear("space", {"play", "pause"}));
}

/// Answers every request to quit with "not now", counting them.
class CountingQuits final : public plat::ApplicationDelegate {
public:
    TerminateReply applicationShouldTerminate() override {
        ++asked;
        return TerminateReply::Cancel;
    }
    int asked = 0;
};

TEST_F(MainMenuKeysDesktop, ControlQQuitsAsSuperQDoes) {
    const auto quits = std::make_shared<CountingQuits>();
    plat::Application::shared().setDelegate(quits);
    EXPECT_TRUE(press("ctrl+q", [&] { return quits->asked == 1; })) << "Control-Q";
    EXPECT_TRUE(press("super+q", [&] { return quits->asked == 2; })) << "Super-Q";
    target->events.clear();
    EXPECT_TRUE(press("alt+q", [&] { return target->heard(12); })) << "Alt-Q reaches the view";
    EXPECT_EQ(quits->asked, 2) << "Alt-Q is no quit key";
}

}  // namespace
