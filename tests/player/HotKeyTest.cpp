/*
 * Checks the local hot keys, which live as key equivalents on items of the main menu. Registering
 * finds the control items by tag, the tag being the action's number, and writes the default
 * combinations on them. Changing one first searches the whole menu for a conflict and writes to
 * the item only when there is none. The fixture therefore installs a menu before it registers, and
 * the tests read the results straight from the items it kept.
 */
#include "player/keys/HotKey.h"

#include "ControlSettingsFixture.h"
#include "platform/view/Application.h"
#include "platform/view/Menu.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using plat::Array;
using plat::Value;

// Wraps a menu in the title item that opens it. SetUp also uses it one level down, for the More
// menu.
std::shared_ptr<plat::MenuItem> topItem(const std::string& title, std::shared_ptr<plat::Menu> submenu) {
    auto item = std::make_shared<plat::MenuItem>(title);
    item->setSubmenu(std::move(submenu));
    return item;
}

// A main menu shaped as the program's: an application menu with Quit on
// Command-Q, a control menu with the eight actions, and a sub-submenu
// whose item carries the tag of Like and a key equivalent of its own.
class HotKeyTest : public test::ControlSettingsTest {
protected:
    // The base fixture is set up first. The menu must be complete and installed before
    // registerHotKey runs, since registering writes on the items it finds there.
    void SetUp() override {
        ControlSettingsTest::SetUp();
        previous_ = plat::Application::shared().mainMenu();
        auto application = std::make_shared<plat::Menu>("plimo");
        auto quit = std::make_shared<plat::MenuItem>("Quit");
        // No mask is given, so the item keeps the default Command mask and holds Command-Q.
        quit->setKeyEquivalent("q");
        application->addItem(quit);
        auto controls = std::make_shared<plat::Menu>("Controls");
        for (int tag = 1; tag <= 8; ++tag) {
            auto item = std::make_shared<plat::MenuItem>("Action", tag);
            controls->addItem(item);
            items.push_back(item);
        }
        auto deeper = std::make_shared<plat::Menu>("More");
        // It carries the same tag as the sixth control item but sits one menu deeper, so a search
        // by tag that went too deep or did not stop at the first match would show here.
        nested = std::make_shared<plat::MenuItem>("Nested like", hotKeyActionNumber(HotKeyAction::Like));
        nested->setKeyEquivalent("x");
        nested->setKeyEquivalentModifierMask(plat::kOptionKeyMask);
        deeper->addItem(nested);
        controls->addItem(topItem("More", deeper));
        auto menu = std::make_shared<plat::Menu>();
        menu->addItem(topItem("plimo", application));
        menu->addItem(topItem("Controls", controls));
        plat::Application::shared().setMainMenu(menu);
        local.registerHotKey();
    }
    void TearDown() override {
        plat::Application::shared().setMainMenu(previous_);
        ControlSettingsTest::TearDown();
    }

    // Action numbers start at 1 and the vector at 0. A number out of range makes at() throw, and
    // the test fails there.
    const plat::MenuItem& item(int action) const { return *items.at(static_cast<std::size_t>(action - 1)); }

    HotKey local;
    // The same objects that hang in the menu, in tag order, so a change made through the menu can
    // be read here.
    std::vector<std::shared_ptr<plat::MenuItem>> items;
    std::shared_ptr<plat::MenuItem> nested;

private:
    std::shared_ptr<plat::Menu> previous_;
};

TEST_F(HotKeyTest, TheDefaultsGoOnTheControlItemsAndNotDeeper) {
    struct Case {
        int action;
        std::string key;
        unsigned mask;
        int code;
    };
    // Stored masks appear here in the menu's form: 0x140000 is Command with Control. The arrow
    // keys have no printable character, so their key strings are the control characters the layout
    // gives them.
    const std::vector<Case> cases{
        {1, " ", 0, 49},
        {2, "\x1C", plat::kCommandKeyMask, 123},  // the layout's left-arrow character
        {4, "\x1E", plat::kCommandKeyMask, 126},
        {6, "l", plat::kCommandKeyMask, 37},
        {7, "r", plat::kCommandKeyMask, 15},
        {8, "m", 0x140000, 46},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(item(c.action).keyEquivalent(), c.key) << c.action;
        EXPECT_EQ(item(c.action).keyEquivalentModifierMask(), c.mask) << c.action;
        EXPECT_EQ(item(c.action).keyEquivalentKeyCode(), c.code) << c.action << ": presses match the stored code";
    }
    EXPECT_EQ(nested->keyEquivalent(), "x") << "a sub-submenu keeps its key equivalent";
    // Registering also writes key codes, so an item it left alone still has none.
    EXPECT_EQ(nested->keyEquivalentKeyCode(), plat::MenuItem::kNoKeyCode);
    EXPECT_EQ(nested->keyEquivalentModifierMask(), plat::kOptionKeyMask);
    local.unRegisterHotKey();
    EXPECT_EQ(item(1).keyEquivalent(), " ") << "unregistering leaves the menu as it is";
}

TEST_F(HotKeyTest, ChangesAreRefusedOnAnyConflictAndOtherwiseGoOnTheItem) {
    struct Case {
        Array stored;
        std::string name;
        const char* why;
    };
    // The rows are stored pairs: 256 is 0x100, Command, and 2048 is 0x800, Option. Key 7 types
    // "x", so the fourth row meets the nested item: the conflict search goes deeper than
    // registering does. Offering an action the combination it already has counts as a conflict
    // too.
    const std::vector<Case> refused{
        {{Value(123), Value(256)}, "LocalHotKeyNext", "Previous's combination"},
        {{Value(12), Value(256)}, "LocalHotKeyLike", "the Quit item's Command-Q"},
        {{Value(37), Value(256)}, "LocalHotKeyLike", "its own combination"},
        {{Value(7), Value(2048)}, "LocalHotKeyPlay", "the nested item's Option-X"},
        {{Value(3), Value(256)}, "GlobalHotKeyLike", "a global setting key"},
        {{Value(3), Value(256)}, "Like", "an action name alone"},
        {{Value(3)}, "LocalHotKeyLike", "not a combination"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(local.changeHotKey(c.stored, c.name)) << c.why;
        // Looking at the items after each refusal shows that nothing is written before all the
        // checks have passed.
        EXPECT_EQ(item(6).keyEquivalent(), "l") << c.why;
        EXPECT_EQ(item(3).keyEquivalentModifierMask(), plat::kCommandKeyMask) << c.why;
    }

    // Command-Q with another mask, and Option-X's key alone, are free.
    EXPECT_TRUE(local.changeHotKey({Value(12), Value(4352)}, "LocalHotKeyLike"));
    // 4352 is 0x1000 | 0x100, so the item now has the Quit item's key but with Control added to
    // Command, and the two do not clash.
    EXPECT_EQ(item(6).keyEquivalent(), "q");
    EXPECT_EQ(item(6).keyEquivalentModifierMask(), plat::kCommandKeyMask | plat::kControlKeyMask);
    EXPECT_EQ(nested->keyEquivalent(), "x") << "only the first item of the tag changes";
    // The pair may hold floating-point numbers: 7.0 is read as key 7, which types "x". With mask 0
    // it differs from the nested Option-X.
    EXPECT_TRUE(local.changeHotKey({Value(7.0), Value(0.0)}, "LocalHotKeyOpenLyric"));
    EXPECT_EQ(item(7).keyEquivalent(), "x");
    EXPECT_EQ(item(7).keyEquivalentModifierMask(), 0u);
}

TEST_F(HotKeyTest, NoItemWithTheTagAnswersNo) {
    // Nothing can conflict in an empty menu, so the refusal comes from finding no item with the
    // tag. Having no menu at all ends the same way.
    plat::Application::shared().setMainMenu(std::make_shared<plat::Menu>());
    EXPECT_FALSE(local.changeHotKey({Value(3), Value(256)}, "LocalHotKeyLike"));
    plat::Application::shared().setMainMenu(nullptr);
    EXPECT_FALSE(local.changeHotKey({Value(3), Value(256)}, "LocalHotKeyLike"));
    local.registerHotKey();  // nothing to put them on
}

TEST_F(HotKeyTest, NamesAndTakenCombinations) {
    EXPECT_EQ(HotKey::hotKeyStringToNumber("LocalHotKeyPlay"), HotKeyAction::PlayOrPause);
    EXPECT_EQ(HotKey::hotKeyStringToNumber("LocalHotKeyWindowMode"), HotKeyAction::WindowMode);
    EXPECT_EQ(HotKey::hotKeyStringToNumber("GlobalHotKeyPlay"), std::nullopt);
    // 46 with 4352 is the WindowMode default and 49 with 0 the Play default. The same key under
    // another mask is not registered.
    EXPECT_TRUE(local.hasRegisterHotKey({Value(46.0), Value(4352)}));
    EXPECT_TRUE(local.hasRegisterHotKey({Value(49), Value(0)}));
    EXPECT_FALSE(local.hasRegisterHotKey({Value(49), Value(6144)}));
    EXPECT_FALSE(local.hasRegisterHotKey({Value(true), Value(0)}));
}

}  // namespace
