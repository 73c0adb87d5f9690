/*
 * Checks how global hot keys are registered from the settings, run their actions, change and are
 * released. The fixture installs an in-memory hot key service and keeps a pointer to it, so a test
 * can press a combination, have one refused or count registrations. What a press did is read from
 * the recording shell. The settings in the shared hub decide what registerHotKey registers and
 * what hasRegisterHotKey finds taken, while changeHotKey alters the registration and leaves
 * storing to its caller.
 */
#include "player/keys/GlobalHotKey.h"

#include "ControlSettingsFixture.h"
#include "platform/hotkey/MemoryHotKeys.h"
#include "platform/keyboard/SymbolicHotKeys.h"
#include "platform/view/Application.h"
#include "platform/view/Menu.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using plat::Array;
using plat::Value;
using Calls = std::vector<std::string>;

// Equals 6144, the form the stored settings show: a combination is a key code followed by a mask,
// so Play starts out as 49 and 6144.
constexpr int kControlOption = 0x1800;

// The hub over a temporary settings file, the recording player shell, and
// the in-memory system service in place of the chosen one.
class GlobalHotKeyTest : public test::ControlSettingsTest {
protected:
    void SetUp() override {
        ControlSettingsTest::SetUp();
        auto memory = std::make_unique<plat::MemoryHotKeys>();
        // Taken before the move, since the service owns the object from then on. The pointer is
        // good until TearDown installs null.
        keys = memory.get();
        plat::GlobalHotKeyService::install(std::move(memory));
    }
    void TearDown() override {
        // The hot keys go first, while the service they registered with is still installed to take
        // their release.
        global.reset();
        plat::GlobalHotKeyService::install(nullptr);
        // This list is shared by the whole process, so entries left here could make a later test's
        // key change fail.
        plat::SymbolicHotKeys::shared().setEntries({});
        ControlSettingsTest::TearDown();
    }

    // Presses the combination and answers what reached the page.
    Calls press(int code, int mask) {
        // Without this, calls from an earlier press would be taken for this one's. An empty answer
        // therefore means that this press ran nothing.
        shell->calls.clear();
        keys->press(code, static_cast<unsigned>(mask));
        return shell->calls;
    }

    plat::MemoryHotKeys* keys = nullptr;
    // Built before SetUp installs the in-memory service, so registration has to wait for
    // registerHotKey.
    std::unique_ptr<GlobalHotKey> global = std::make_unique<GlobalHotKey>();
};

TEST_F(GlobalHotKeyTest, NamesMapToActionNumbers) {
    // Names match as a whole: a missing prefix, the bare prefix and a trailing X all give no
    // action.
    const std::vector<std::pair<std::string, std::optional<HotKeyAction>>> cases{
        {"GlobalHotKeyPlay", HotKeyAction::PlayOrPause},
        {"GlobalHotKeyPre", HotKeyAction::Previous},
        {"GlobalHotKeyNext", HotKeyAction::Next},
        {"GlobalHotKeyUpVolume", HotKeyAction::VolumeUp},
        {"GlobalHotKeyDownVolume", HotKeyAction::VolumeDown},
        {"GlobalHotKeyLike", HotKeyAction::Like},
        {"GlobalHotKeyOpenLyric", HotKeyAction::DesktopLyric},
        {"GlobalHotKeyWindowMode", HotKeyAction::WindowMode},
        {"LocalHotKeyPlay", std::nullopt},
        {"Play", std::nullopt},
        {"GlobalHotKey", std::nullopt},
        {"GlobalHotKeyPlayX", std::nullopt},
    };
    for (const auto& [name, action] : cases) EXPECT_EQ(GlobalHotKey::hotKeyStringToNumber(name), action) << name;
}

TEST_F(GlobalHotKeyTest, RegistersAllEightAndAPressRunsItsAction) {
    global->registerHotKey();
    EXPECT_EQ(keys->registrationCount(), 8u);
    EXPECT_EQ(press(49, kControlOption), Calls{"play"});
    EXPECT_EQ(press(123, kControlOption), Calls{"playPre"});
    EXPECT_EQ(press(124, kControlOption), Calls{"playNext"});
    EXPECT_EQ(press(37, kControlOption), Calls{"like"});
    EXPECT_TRUE(press(49, 0x100).empty()) << "another mask is no registration";
}

TEST_F(GlobalHotKeyTest, OffAtStartNothingIsInstalledAndOffOnReRegistersFromSettings) {
    EXPECT_FALSE(keys->hasHandler());
    EXPECT_EQ(keys->registrationCount(), 0u);

    global->registerHotKey();
    global->unRegisterHotKey();
    EXPECT_FALSE(keys->hasHandler());
    EXPECT_EQ(keys->registrationCount(), 0u);
    EXPECT_TRUE(press(49, kControlOption).empty());

    // A setting stored while off is what the next switch-on registers,
    // as reals the way a settings file may give it back.
    hub().updateValue(Value{{"GlobalHotKeyPlay", Value(Array{Value(3.0), Value(6144.0)})}}, "GlobalHotKey",
                      HubValueKind::Settings, false);
    // The settings are read afresh here. The stored reals 3.0 and 6144.0 match the integers 3 and
    // 0x1800 of a press, and the other seven actions keep their keys, so the count is eight again.
    global->registerHotKey();
    EXPECT_EQ(keys->registrationCount(), 8u);
    EXPECT_EQ(press(3, kControlOption), Calls{"play"});
    EXPECT_TRUE(press(49, kControlOption).empty());
    global->registerHotKey();
    EXPECT_EQ(keys->registrationCount(), 8u) << "registering again replaces, never doubles";
}

TEST_F(GlobalHotKeyTest, ARefusedCombinationIsSkippedAtRegistration) {
    // Code 124 belongs to the next-song action, so one of the eight fails; a count of seven shows
    // that the others were registered all the same.
    keys->refuse(124, static_cast<unsigned>(kControlOption));
    global->registerHotKey();
    EXPECT_EQ(keys->registrationCount(), 7u);
    EXPECT_EQ(press(123, kControlOption), Calls{"playPre"});
}

TEST_F(GlobalHotKeyTest, ChangeRegistersTheNewKeyBeforeReleasingTheOld) {
    global->registerHotKey();
    auto menu = std::make_shared<plat::Menu>();
    auto file = std::make_shared<plat::Menu>("File");
    auto quit = std::make_shared<plat::MenuItem>("Quit");
    quit->setKeyEquivalent("q");
    file->addItem(quit);
    auto top = std::make_shared<plat::MenuItem>("File");
    // The Quit item sits one level down, so the conflict search has to enter submenus to find it.
    top->setSubmenu(file);
    menu->addItem(top);
    // The main menu belongs to the whole application, so it is kept here and put back at the end.
    const auto previousMenu = plat::Application::shared().mainMenu();
    plat::Application::shared().setMainMenu(menu);
    // Together with the menu above and the refusal below, this sets up one conflict from each
    // source: the system's list, the menu, and the service itself.
    plat::SymbolicHotKeys::shared().setEntries({{20, 0x300, true}});
    keys->refuse(40, static_cast<unsigned>(kControlOption));

    struct Case {
        Array stored;
        std::string name;
        bool changed;
        const char* why;
    };
    // The first three combinations are well formed but taken; the rest are malformed or carry an
    // unknown name. A whole real such as 3.0 is accepted from the settings, while 3.5 is no key
    // code.
    const std::vector<Case> cases{
        {{Value(20), Value(0x300)}, "GlobalHotKeyPlay", false, "an enabled system hot key"},
        {{Value(12), Value(0x100)}, "GlobalHotKeyPlay", false, "a menu item's Command-Q"},
        {{Value(40), Value(kControlOption)}, "GlobalHotKeyPlay", false, "refused by the system"},
        {{Value(3), Value(kControlOption)}, "Play", false, "not a setting key"},
        {{Value(3)}, "GlobalHotKeyPlay", false, "not a combination"},
        {{Value(3), Value("x")}, "GlobalHotKeyPlay", false, "not numbers"},
        {{Value(3.5), Value(kControlOption)}, "GlobalHotKeyPlay", false, "not a whole number"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(global->changeHotKey(c.stored, c.name)) << c.why;
        // Releasing the old key first would leave Play without any key when the new one is
        // refused, as happens with code 40.
        EXPECT_EQ(press(49, kControlOption), Calls{"play"}) << c.why << ": the old key still fires";
        EXPECT_EQ(keys->registrationCount(), 8u) << c.why;
    }

    EXPECT_TRUE(global->changeHotKey({Value(3), Value(kControlOption)}, "GlobalHotKeyPlay"));
    EXPECT_EQ(press(3, kControlOption), Calls{"play"});
    EXPECT_TRUE(press(49, kControlOption).empty()) << "the old key is released";
    EXPECT_EQ(keys->registrationCount(), 8u);
    // Play now fires on 3 while the hub still holds 49. A caller that did not store the change
    // would get the old key back at the next registerHotKey.
    EXPECT_EQ(hub().dataForSection("GlobalHotKey", "GlobalHotKeyPlay"), Value(Array{Value(49), Value(6144)}))
        << "the caller stores the setting";
    plat::Application::shared().setMainMenu(previousMenu);
}

TEST_F(GlobalHotKeyTest, HasRegisterComparesTheSettingsByValue) {
    // Moves Like from 37 to 2, so the table expects 2 to be taken and 37 to be free.
    hub().updateValue(Value{{"GlobalHotKeyLike", Value(Array{Value(2.0), Value(6144.0)})}}, "GlobalHotKey",
                      HubValueKind::Settings, false);
    // Code and mask must both match, in a list of exactly two numbers. 49.0 equals 49, but the
    // text 49 does not.
    const std::vector<std::pair<Array, bool>> cases{
        {{Value(49), Value(6144)}, true},
        {{Value(49.0), Value(6144.0)}, true},
        {{Value(2), Value(6144)}, true},
        {{Value(37), Value(6144)}, false},
        {{Value(49), Value(256)}, false},
        {{Value(49)}, false},
        {{Value(49), Value(6144), Value(0)}, false},
        {{Value("49"), Value(6144)}, false},
    };
    for (const auto& [stored, taken] : cases) EXPECT_EQ(global->hasRegisterHotKey(stored), taken) << Value(stored);
    EXPECT_EQ(keys->registrationCount(), 0u) << "the settings decide, registered or not";
}

TEST_F(GlobalHotKeyTest, DestroyingReleasesEverything) {
    global->registerHotKey();
    // Destruction alone must do the release. The service still owns the object behind keys, so it
    // can be asked afterwards.
    global.reset();
    EXPECT_FALSE(keys->hasHandler());
    EXPECT_EQ(keys->registrationCount(), 0u);
}

}  // namespace
