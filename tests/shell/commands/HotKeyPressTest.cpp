/*
 * Checks that a play/pause hot key and window requests made by name reach the right receiver
 * through the installed shell. Each test runs on the page fixture with a registry-backed player
 * shell installed. Counting controllers stand in for real windows: a test offers a class under a
 * name, lets the window registry create it, then reads its counters. The shell, class registry,
 * window registry and playing info are process-wide, so setup and teardown must put them into a
 * known state.
 */
#include "MainFormPage.h"

#include "platform/app/ClassRegistry.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "shell/RegistryPlayerShell.h"
#include "shell/ShellWiring.h"
#include "shell/commands/MVVideoController.h"
#include "windows/CommonViewController.h"

#include <gtest/gtest.h>

#include <mutex>

using plat::Value;

namespace {

/// A registered window that counts what the player's controls ask of it.
class CountingView : public CommonViewController {
public:
    void loadView() override { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 100, 100})); }
    // Only counts: the handler is dropped and nothing is put on screen, so a shown window still
    // reports as not visible.
    void showWithHandler(std::function<void()>) override { ++shows; }
    void hideWithHandler(std::function<void()>) override { ++hides; }
    int shows = 0;
    int hides = 0;
};

class CountingVideo final : public CountingView, public MVVideoController {
public:
    void showUnlessShowing() override {}
    void setMVHashes(const Hashes&, const std::string&) override {}
    void playHashQuality(MvQuality) override {}
    void changeHashQuality(MvQuality) override {}
    void playOrPause() override { ++toggles; }
    void exitFullMode() override {}
    int toggles = 0;
};

class HotKeyPressTest : public test::MainFormPageTest {
protected:
    void SetUp() override {
        MainFormPageTest::SetUp();
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());
        const auto& info = PlayingInfo::shared();
        // The playing info is shared, so its status is written under its own lock, which is held
        // until SetUp returns.
        std::lock_guard lock(*info);
        info->playStatus = PlayingInfo::kStatusStopped;
    }
    void TearDown() override {
        auto& registry = WindowManager::shared();
        for (const auto& name : registeredClasses_) {
            // An offered class may never have been instantiated, so the lookup can give null; a
            // live controller is closed before its class is unregistered.
            if (const auto controller = registry.getViewController(name)) registry.closeViewController(controller);
            plat::ClassRegistry<plat::Responder>::shared().unregisterClass(name);
        }
        PlayerShell::install(nullptr);
        MainFormPageTest::TearDown();
    }

    template <class Controller>
    void offer(const std::string& name) {
        // Offering a class creates no controller; that waits until the registry is asked for the
        // name. The name is kept so TearDown can undo the registration.
        plat::ClassRegistry<plat::Responder>::shared().registerClass<Controller>(name);
        registeredClasses_.push_back(name);
    }
    template <class Controller>
    std::shared_ptr<Controller> registered(std::string_view name) const {
        // Null both when nothing is registered under the name and when the controller is of
        // another type.
        return std::dynamic_pointer_cast<Controller>(WindowManager::shared().getViewController(name));
    }

private:
    std::vector<std::string> registeredClasses_;
};

// For "play" this gives {"cmd": 22, "subCmd": 4, "data": {"play": 1}}.
Value playCommand(const char* key) { return Value{{"cmd", 22}, {"subCmd", 4}, {"data", Value{{key, 1}}}}; }

TEST_F(HotKeyPressTest, ThePlayKeyReachesThePageThroughTheShellsHotKeys) {
    openMainForm();
    const auto hotKeys = shellServices().hotKeys;
    hotKeys->hotKeyHandler(HotKeyAction::PlayOrPause);
    EXPECT_EQ(sentToPage(), std::vector<Value>{playCommand("play")});

    // A music video registered under its name takes the key instead.
    offer<CountingVideo>(std::string(PlayerShell::kMVView));
    ASSERT_TRUE(WindowManager::shared().viewController(std::string(PlayerShell::kMVView), FrameType::View));
    hotKeys->hotKeyHandler(HotKeyAction::PlayOrPause);
    EXPECT_EQ(registered<CountingVideo>(PlayerShell::kMVView)->toggles, 1);
    // The page's messages accumulate, so a count still at 1 is the first press alone.
    EXPECT_EQ(sentToPage().size(), 1u) << "the page heard the key the video took";
}

TEST_F(HotKeyPressTest, WindowsAreMadeByNameShownHiddenAndClosedThroughTheRegistry) {
    auto& shell = *PlayerShell::installed();
    const auto name = PlayerShell::kPortraitView;
    EXPECT_FALSE(shell.isRegistered(name));
    // A name with no controller counts as hidden.
    EXPECT_TRUE(shell.isViewHidden(name));
    shell.showView(name);
    EXPECT_FALSE(shell.isRegistered(name)) << "no class offered: nothing is made";

    offer<CountingView>(std::string(name));
    shell.showView(name);
    ASSERT_TRUE(shell.isRegistered(name));
    const auto view = registered<CountingView>(name);
    shell.hideView(name);
    shell.showView(name);
    // The controller was created by the first show, so its count covers that one and the one after
    // the hide.
    EXPECT_EQ(view->shows, 2);
    EXPECT_EQ(view->hides, 1);
    EXPECT_EQ(registered<CountingView>(name), view) << "the registered controller is reused";
    EXPECT_FALSE(shell.isWindowVisible(name));
    EXPECT_FALSE(shell.isViewShowing(name));
    view->view()->setHidden(true);
    EXPECT_TRUE(shell.isViewHidden(name));
    view->view()->setHidden(false);
    EXPECT_FALSE(shell.isViewHidden(name));
    EXPECT_FALSE(shell.playOrPauseMV()) << "no video registered";

    shell.closeViewController(name);
    // The local pointer still holds the controller, so this checks the registry's entry, not the
    // object's lifetime.
    EXPECT_FALSE(shell.isRegistered(name));
}

}  // namespace
