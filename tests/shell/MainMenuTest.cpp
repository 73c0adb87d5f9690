/*
 * Checks that the main menu's control items show the local hot keys and run the delegate's
 * actions, and that the combinations of the two Quit items are refused to a local hot key. The
 * fixture loads default settings first, then puts a delegate over fake services and the menu into
 * the shared application. An action sent from a menu item ends as an event in the fakes' log,
 * which is where the test reads it.
 */
#include "shell/MainMenu.h"

#include "ShellFakes.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/view/Application.h"
#include "platform/view/Menu.h"
#include "player/keys/HotKeyActions.h"
#include "shell/AppDelegate.h"
#include "shell/ShellWiring.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using plat::Value;

// The program's main menu with the shell's own local hot keys on it, over
// the settings hub's defaults, and a delegate that records the actions.
class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings file lies in a temporary folder, so each test starts from the defaults.
        const auto settings = home_.path() / "config.plist";
        AppNotifyCenter::shared().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
        delegate_ = makeAppDelegate(fakes.services());
        plat::Application::shared().setDelegate(delegate_);
        plat::Application::shared().setMainMenu(mainMenu->menu());
        // Cleared last, so that the log holds only what the test itself causes.
        fakes.log->clear();
    }
    void TearDown() override {
        // The application and the hub are shared and outlive the fixture, so its menu and delegate
        // are taken out here.
        plat::Application::shared().setMainMenu(nullptr);
        plat::Application::shared().setDelegate(nullptr);
        AppNotifyCenter::shared().stop();
    }

    const plat::Menu& submenu(std::size_t index) const { return *mainMenu->menu()->items().at(index)->submenu(); }

    test::RecordingServices fakes;
    const std::shared_ptr<MainMenu> mainMenu = MainMenu::create();

private:
    const test::TempDir home_;
    std::shared_ptr<AppDelegate> delegate_;
};

TEST_F(MainMenuTest, ControlItemsCarryTheLocalKeysAndRunTheirActions) {
    const auto local = shellServices().reactions->makeHotKey();
    local->registerHotKey();
    const auto& controls = submenu(1);
    EXPECT_EQ(controls.title(), "控制");
    ASSERT_EQ(controls.items().size(), 8u);
    // Items are found by tag, which is the number of the hot key action, so their order in the
    // menu does not matter.
    const auto play = controls.itemWithTag(hotKeyActionNumber(HotKeyAction::PlayOrPause));
    EXPECT_EQ(play->keyEquivalent(), " ");
    EXPECT_EQ(play->keyEquivalentModifierMask(), 0u);
    const auto windowMode = controls.itemWithTag(hotKeyActionNumber(HotKeyAction::WindowMode));
    EXPECT_EQ(windowMode->keyEquivalent(), "m");
    EXPECT_EQ(windowMode->keyEquivalentModifierMask(), 0x140000u);

    const auto& items = submenu(0).items();
    // The Quit items are the last two of the first menu; the size check keeps end() - 2 within the
    // list.
    ASSERT_GE(items.size(), 2u);
    const auto& commandQuit = **(items.end() - 2);
    const auto& controlQuit = *items.back();
    EXPECT_EQ(commandQuit.keyEquivalent(), "q");
    EXPECT_EQ(commandQuit.keyEquivalentModifierMask(), plat::kCommandKeyMask);
    EXPECT_EQ(controlQuit.keyEquivalent(), "q");
    EXPECT_EQ(controlQuit.keyEquivalentModifierMask(), plat::kControlKeyMask);
    EXPECT_EQ(controlQuit.action(), commandQuit.action());
    EXPECT_FALSE(local->changeHotKey({Value(12), Value(256)}, "LocalHotKeyLike")) << "Quit holds Command-Q";
    EXPECT_FALSE(local->changeHotKey({Value(12), Value(4096)}, "LocalHotKeyLike")) << "Quit holds Control-Q";
    // 4352 is 256 + 4096, Command and Control together, which neither Quit item holds, so the same
    // key is accepted.
    EXPECT_TRUE(local->changeHotKey({Value(12), Value(4352)}, "LocalHotKeyLike"));

    for (const auto action : {HotKeyAction::Next, HotKeyAction::Like}) {
        const auto item = controls.itemWithTag(hotKeyActionNumber(action));
        EXPECT_TRUE(plat::sendAction(item->action(), item->target(), item.get()));
    }
    EXPECT_EQ(fakes.log->events(), (std::vector<std::string>{"hotKey 3", "hotKey 6"}));
}

}  // namespace
