/*
 * Asks the shared application object for the dock menu and checks its titles, its enabled state
 * and what its items send to the page. The delegate builds the menu from the play status and the
 * "preState" value, which the tests set first; a menu shows the state at the moment it was asked
 * for, so each change needs a new request. Both values live in shared objects that outlast a test,
 * and the fixture therefore resets them before and after each one.
 */
#include "commands/MainFormPage.h"

#include "ShellFakes.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/value/Json.h"
#include "platform/view/Application.h"
#include "platform/view/Menu.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "shell/AppDelegate.h"
#include "shell/RegistryPlayerShell.h"
#include "shell/ShellWiring.h"

#include <gtest/gtest.h>

#include <mutex>

using plat::Value;

namespace {

// The dock menu as the application object asks the program's delegate for
// it, over the page double of a registered main form.
class DockMenuTest : public test::MainFormPageTest {
protected:
    void SetUp() override {
        MainFormPageTest::SetUp();
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());
        // The application now asks this delegate for its menu; without this step dockMenu() gives
        // null.
        plat::Application::shared().setDelegate(delegate_);
        setPlayStatus(PlayingInfo::kStatusStopped);
        setPreState(Value());
    }
    // Undoes SetUp in reverse, with the base fixture last, so no later test meets this delegate or
    // player shell.
    void TearDown() override {
        setPlayStatus(PlayingInfo::kStatusStopped);
        setPreState(Value());
        plat::Application::shared().setDelegate(nullptr);
        PlayerShell::install(nullptr);
        MainFormPageTest::TearDown();
    }

    static void setPlayStatus(std::uint64_t status) {
        const auto& info = PlayingInfo::shared();
        // The playing info is its own lock and has to be held while a field is written.
        std::lock_guard lock(*info);
        info->playStatus = status;
    }
    static void setPreState(const Value& preState) {
        AppNotifyCenter::shared().updateValue(preState, "preState", HubValueKind::PlayAttribute, false);
    }
    static std::shared_ptr<plat::Menu> dockMenu() {
        auto menu = plat::Application::shared().dockMenu();
        // An ASSERT cannot stand in a function that returns a value, so a null menu is reported
        // here and callers must still check for it.
        EXPECT_TRUE(menu) << "the delegate gave no dock menu";
        return menu;
    }

private:
    // Must stay above delegate_: members are initialised in the order of their declaration, and
    // the delegate is made from these services.
    test::RecordingServices fakes_;
    const std::shared_ptr<AppDelegate> delegate_ = makeAppDelegate(fakes_.services());
};

// The message the page gets for one control: control("play") is cmd 22, subCmd 4 and data {"play":
// 1}.
Value control(const char* key) { return Value{{"cmd", 22}, {"subCmd", 4}, {"data", Value{{key, 1}}}}; }

TEST_F(DockMenuTest, IsBuiltAnewForEachRequestByOneKeptController) {
    const auto first = dockMenu();
    const auto second = dockMenu();
    ASSERT_TRUE(first && second);
    // Both menus are still held here, so different pointers really mean two objects and not one
    // address used twice.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->title(), "rootMenu");
    // With automatic enabling off, the state the controller gives an item is the one that stays.
    EXPECT_FALSE(first->autoenablesItems());
    ASSERT_EQ(first->items().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(first->items()[i]->target(), second->items()[i]->target()) << "the controller was made again";
        EXPECT_EQ(first->items()[i]->action(), second->items()[i]->action());
    }
    EXPECT_EQ(first->items()[0]->action(), "playClick:");
    EXPECT_EQ(first->items()[1]->action(), "preClick:");
    EXPECT_EQ(first->items()[2]->action(), "nextClick:");
    EXPECT_EQ(first->items()[1]->title(), "上一首");
    EXPECT_EQ(first->items()[2]->title(), "下一首");

    plat::Application::shared().setDelegate(nullptr);
    // Asks the application directly, because the helper would report the expected null as a
    // failure.
    EXPECT_EQ(plat::Application::shared().dockMenu(), nullptr) << "no delegate, no menu";
}

TEST_F(DockMenuTest, FirstTitleFollowsThePlayStatus) {
    const struct {
        std::uint64_t status;
        const char* title;
    } cases[] = {
        {PlayingInfo::kStatusStopped, "播放"},
        {PlayingInfo::kStatusPaused, "播放"},
        {PlayingInfo::kStatusPlaying, "暂停"},
        {3, "播放"},
    };
    // Only the playing status turns the title to pause; the value 3 stands for one that is none of
    // the three named ones.
    for (const auto& c : cases) {
        setPlayStatus(c.status);
        const auto menu = dockMenu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->items()[0]->title(), c.title) << "status " << c.status;
        EXPECT_TRUE(menu->items()[0]->isEnabled());
    }
}

TEST_F(DockMenuTest, PreviousIsGreyedOnlyWhenThePageSaidThereIsNone) {
    const struct {
        Value preState;
        bool enabled;
    } cases[] = {
        {Value(), true}, {Value(-1), false}, {Value("-1"), false}, {Value(0), true}, {Value(3), true},
    };
    // Only -1 greys the item, as a number or as the text "-1". An empty value, which is what a
    // fresh start has, leaves it enabled, and so does 0.
    for (const auto& c : cases) {
        setPreState(c.preState);
        const auto menu = dockMenu();
        ASSERT_TRUE(menu);
        const auto& previous = *menu->items()[1];
        const std::string what = "preState " + plat::json::serialize(c.preState);
        EXPECT_EQ(previous.isEnabled(), c.enabled) << what;
        EXPECT_EQ(previous.target() != nullptr, c.enabled) << what << ": a disabled item has no target";
        // The value concerns the middle item alone; its neighbours must stay enabled in each case.
        EXPECT_TRUE(menu->items()[0]->isEnabled()) << what;
        EXPECT_TRUE(menu->items()[2]->isEnabled()) << what;
    }
}

TEST_F(DockMenuTest, EachItemSendsItsControlToThePage) {
    // The controls need an open main form, whose page double records what it is sent.
    openMainForm();
    // Fetches a new menu for each choice and passes the item itself as the sender, as a real click
    // would.
    const auto choose = [](std::size_t index) {
        const auto menu = dockMenu();
        ASSERT_TRUE(menu);
        const auto& item = menu->items().at(index);
        EXPECT_TRUE(plat::sendAction(item->action(), item->target(), item.get())) << item->title();
    };
    choose(0);
    // The first item keeps its action "playClick:", yet now has to send "pause" in place of
    // "play".
    setPlayStatus(PlayingInfo::kStatusPlaying);
    choose(0);
    choose(1);
    choose(2);
    // Comparing whole vectors checks the order too, and that no choice sent a second message.
    EXPECT_EQ(sentToPage(), (std::vector<Value>{control("play"), control("pause"), control("pre"), control("next")}));
}

}  // namespace
