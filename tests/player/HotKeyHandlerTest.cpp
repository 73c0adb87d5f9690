/*
 * Checks how a hot key action runs its control, and how key combinations are converted, named and
 * tested for conflicts. Three notations meet here: the page's key codes and modifier bits, the
 * stored pair of virtual key code and mask, and the menu's key string with flags of its own. The
 * action tests call the handler and read back what the shell recorded or what became of the shared
 * player's volume. The conflict tests replace the shared application's main menu and fill the
 * shared list of system hot keys, so their fixture restores the menu and empties the list
 * afterwards.
 */
#include "player/keys/HotKeyHandler.h"

#include "ControlSettingsFixture.h"
#include "platform/keyboard/KeyboardLayout.h"
#include "platform/keyboard/SymbolicHotKeys.h"
#include "platform/view/Application.h"
#include "platform/view/Menu.h"
#include "player/keys/HotKeyCombination.h"
#include "player/keys/KeyCodeCharacters.h"
#include "player/playback/ZQAudioPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using plat::Value;
using Calls = std::vector<std::string>;

// The handler is made without arguments; what it does shows up in the shell, the hub and the play
// status that the base fixture provides.
class HotKeyActionsTest : public test::ControlSettingsTest {
protected:
    HotKeyHandler handler;
};

// Two results are checked for each row, the calls the shell recorded and the player's volume,
// because the volume actions send the page nothing. The numbers 0, 9 and -1 lie outside the eight
// actions and must leave both alone.
TEST_F(HotKeyActionsTest, EachNumberRunsItsControlAndOthersNothing) {
    struct Case {
        HotKeyAction action;
        Calls sent;
    };
    const std::vector<Case> cases{
        {HotKeyAction::PlayOrPause, {"play"}},
        {HotKeyAction::Previous, {"playPre"}},
        {HotKeyAction::Next, {"playNext"}},
        {HotKeyAction::VolumeUp, {}},
        {HotKeyAction::VolumeDown, {}},
        {HotKeyAction::Like, {"like"}},
        {HotKeyAction::DesktopLyric, {"show DesktopView"}},
        {HotKeyAction::WindowMode, {"show MiniView"}},
        {hotKeyActionFromNumber(0), {}},
        {hotKeyActionFromNumber(9), {}},
        {hotKeyActionFromNumber(-1), {}},
    };
    const auto& player = ZQAudioPlayer::shared();
    const float before = player->getVolume();
    for (const auto& c : cases) {
        const int number = hotKeyActionNumber(c.action);
        // Each row starts again from 0.5. Without this the step up would carry over, and
        // VolumeDown would end at 0.5 instead of 0.4.
        player->setVolume(0.5f);
        shell->calls.clear();
        handler.hotKeyHandler(c.action);
        EXPECT_EQ(shell->calls, c.sent) << number;
        const float expected = c.action == HotKeyAction::VolumeUp     ? 0.6f
                               : c.action == HotKeyAction::VolumeDown ? 0.4f
                                                                      : 0.5f;
        EXPECT_FLOAT_EQ(player->getVolume(), expected) << number;
    }
    // Read after the loop: the DesktopLyric row turned the value on, and the rows after it must
    // not turn it off.
    EXPECT_EQ(hub().dataForSection("DesktopView", "status"), Value(true)) << "the desktop lyric switch";
    // The player is shared by the whole process, so the volume found at the start goes back for
    // later tests.
    player->setVolume(before);
}

TEST_F(HotKeyActionsTest, PlayGoesToTheMusicVideoWhenOneIsRegistered) {
    // With a song playing, the audio path would send "pause". The first check therefore shows that
    // the video command replaces it and is not sent in addition.
    setPlayStatus(PlayingInfo::kStatusPlaying);
    shell->videoTakesPlay = true;
    handler.hotKeyHandler(HotKeyAction::PlayOrPause);
    EXPECT_EQ(shell->calls, Calls{"playOrPauseMV"});

    shell->videoTakesPlay = false;
    shell->calls.clear();
    handler.hotKeyHandler(HotKeyAction::PlayOrPause);
    EXPECT_EQ(shell->calls, Calls{"pause"});
}

TEST_F(HotKeyActionsTest, WindowModeRestoresTheMainFormOverAnyRegisteredMiniPlayer) {
    // The entry is hidden and its window invisible, yet its presence is enough: the same action
    // sent "show MiniView" in the table test above, where no window was entered.
    shell->windows[std::string(PlayerShell::kMiniView)] = {.viewHidden = true, .windowVisible = false};
    handler.hotKeyHandler(HotKeyAction::WindowMode);
    EXPECT_EQ(shell->calls, Calls{"resetoreShow NO"});
}

TEST(HotKeyCodes, ModifierMasksConvertBetweenPageStoredAndMenuForms) {
    struct Case {
        int page;
        int stored;
    };
    // Four page bits have a stored form: 2 gives 0x100, 4 gives 0x200, 8 gives 0x800 and 16 gives
    // 0x1000. So 30, which is all four, gives 0x1B00, while 1 and 32 have no counterpart and are
    // dropped.
    const std::vector<Case> toStored{{2 | 16, 4352}, {1, 0},     {30, 0x1B00}, {2, 0x100},
                                     {4, 0x200},     {8, 0x800}, {16, 0x1000}, {1 << 5, 0}};
    for (const auto& c : toStored) EXPECT_EQ(HotKeyHandler::webCodeToModifier(c.page), c.stored) << c.page;

    // The way back drops unknown bits too: 6144 is 0x1800, which gives 8 + 16 = 24, while 0x400
    // and 0x80 add nothing.
    const std::vector<Case> toPage{{24, 6144}, {0, 0x400}, {2, 0x100 | 0x400}, {0, 0x80}};
    for (const auto& c : toPage) EXPECT_EQ(HotKeyHandler::ModifierToWebCode(c.stored), c.page) << c.stored;

    // Steps of two leave out page bit 1, which has no stored form and could not come back; the
    // sixteen sums of the other four bits must.
    for (int bits = 0; bits < 32; bits += 2) {
        EXPECT_EQ(HotKeyHandler::ModifierToWebCode(HotKeyHandler::webCodeToModifier(bits)), bits) << bits;
    }

    struct MenuCase {
        int stored;
        unsigned menu;
    };
    // Stored bits are moved one by one to the menu's flags: 4352 is 0x1000 | 0x100 and becomes
    // 0x40000 | 0x100000. Bit 0x10000 lies above the 16 bits that count, so it changes nothing.
    const std::vector<MenuCase> toMenu{
        {4352, 0x140000}, {0x100, 0x100000},           {0x200, 0x20000},
        {0x800, 0x80000}, {0x1000, 0x40000},           {0x1B00, 0x1E0000},
        {0x400, 0},       {0x10000 | 0x100, 0x100000}, {0x11000, 0x40000},
    };
    for (const auto& c : toMenu) EXPECT_EQ(HotKeyHandler::flagToModifierFlags(c.stored), c.menu) << c.stored;
}

// The special keys' rows: page code, virtual key code.
const std::vector<std::pair<std::int64_t, std::int64_t>> kSpecialRows{
    {32, 49},  {37, 123}, {38, 126}, {39, 124}, {40, 125}, {186, 41}, {187, 24}, {188, 43},
    {189, 27}, {190, 47}, {191, 44}, {192, 50}, {219, 33}, {220, 42}, {221, 30}, {222, 39},
};

TEST(HotKeyCodes, SpecialKeysConvertBothWaysAndNothingElseIsInTheirTable) {
    for (const auto& [page, virtualCode] : kSpecialRows) {
        EXPECT_EQ(HotKeyHandler::specialCodeToVirtualCode(page), virtualCode) << page;
        EXPECT_EQ(HotKeyHandler::virtualCodeToSpecialCode(virtualCode), page) << virtualCode;
        // The general conversions must agree with the special table. Page code 39 is also the
        // character code of the apostrophe, yet it has to give 124, the key of its row, so the
        // table takes precedence over a search by character.
        EXPECT_EQ(HotKeyHandler::keyCodeToVirtualCode(page), virtualCode) << page;
        EXPECT_EQ(HotKeyHandler::virtualCodeToKeyCode(virtualCode), page) << virtualCode;
    }
    // These values are in neither column of the table. Going back, 65 is exchanged for 35, the
    // virtual key code of P, so that both directions are tried with a letter key.
    for (const std::int64_t outside : {0, 65, 100, 223, -1}) {
        EXPECT_EQ(HotKeyHandler::specialCodeToVirtualCode(outside), -1) << outside;
        EXPECT_EQ(HotKeyHandler::virtualCodeToSpecialCode(outside == 65 ? 35 : outside), -1) << outside;
    }
}

TEST(HotKeyCodes, PageKeyCodesAndVirtualKeyCodesMeetThroughTheLayout) {
    struct Case {
        std::int64_t page;
        std::uint16_t virtualCode;
    };
    // Virtual key code 0 is a real key, the letter A, so failure is reported as 0xFFFF. Both cases
    // of a letter find the same key, and 0x100 + 'p' still gives 35 because the extra high bit is
    // ignored.
    const std::vector<Case> toVirtual{
        {65, 0},       {'a', 0},          {112, 35}, {'P', 35}, {'L', 37},     {'1', 18},
        {200, 0xFFFF}, {0x100 + 'p', 35}, {13, 36},  {'*', 67}, {'~', 0xFFFF}, {0, 0xFFFF},
    };
    for (const auto& c : toVirtual) EXPECT_EQ(HotKeyHandler::keyCodeToVirtualCode(c.page), c.virtualCode) << c.page;

    struct Back {
        std::int64_t virtualCode;
        std::int64_t page;
    };
    // In this direction 0 means that the key has no page code. Letters come back as capitals: 37
    // gives 76, which is 'L'.
    const std::vector<Back> toPage{
        {49, 32}, {37, 76}, {0, 65}, {35, 80}, {18, '1'}, {36, 13}, {10, 0}, {56, 0}, {0xFFFF, 0}, {200, 0},
    };
    for (const auto& c : toPage) EXPECT_EQ(HotKeyHandler::virtualCodeToKeyCode(c.virtualCode), c.page) << c.virtualCode;

    // Every letter and digit key comes back as the page code it came from.
    for (std::int64_t page = 'A'; page <= 'Z'; ++page) {
        // The loop uses capitals because only they survive the round trip: 'a' goes to key 0, and
        // key 0 comes back as 65.
        EXPECT_EQ(HotKeyHandler::virtualCodeToKeyCode(HotKeyHandler::keyCodeToVirtualCode(page)), page) << page;
    }
    for (std::int64_t page = '0'; page <= '9'; ++page) {
        EXPECT_EQ(HotKeyHandler::virtualCodeToKeyCode(HotKeyHandler::keyCodeToVirtualCode(page)), page) << page;
    }
}

TEST(HotKeyCodes, KeyStringsFollowTheLayoutAndTheLowerKeyWinsACharacter) {
    EXPECT_EQ(HotKeyHandler::virtualKeyToStringCode(37), "l");
    EXPECT_EQ(HotKeyHandler::virtualKeyToStringCode(49), " ");
    EXPECT_EQ(HotKeyHandler::virtualKeyToStringCode(10), "") << "a key that types nothing";
    EXPECT_EQ(HotKeyHandler::virtualKeyToStringCode(0x10000 + 46), "m") << "the code is cut to 16 bits";
    EXPECT_EQ(HotKeyHandler::virtualKeyToStringCode(128), "");

    struct Case {
        std::string text;
        std::uint16_t virtualCode;
    };
    // Only the first character of the text counts, so "mx" finds the same key as "m". Case is not
    // folded here, unlike in keyCodeToVirtualCode, which takes 65 to key 0.
    const std::vector<Case> cases{
        {"m", 46},    {"mx", 46},    {"1", 18},
        {".", 47},    {"\x1b", 53},  {"=", 24},
        {"", 0xFFFF}, {"é", 0xFFFF}, {"A", 0xFFFF} /* no key types a capital */,
    };
    for (const auto& c : cases) EXPECT_EQ(HotKeyHandler::StringCodeToVirtualCode(c.text), c.virtualCode) << c.text;

    EXPECT_EQ(keyCodeForCharacter(u'5'), 23) << "the main row's 5, not the keypad's";
    EXPECT_EQ(keyCodeForCharacter(u'é'), 0xFFFF);
    EXPECT_EQ(keyCodeForCharacter(0), 0xFFFF);
    // Several keys may type one character, so the lookup need not return the key it started from,
    // only one that is not higher. A failed lookup also breaks the check, since 0xFFFF is above
    // all 128 codes.
    for (std::uint16_t code = 0; code < 128; ++code) {
        const std::string typed = stringForKeyCode(code);
        if (typed.empty()) continue;
        EXPECT_LE(keyCodeForCharacter(static_cast<char16_t>(typed.front())), code) << code;
    }
}

TEST(HotKeyCodes, CombinationsAreNamedAsALinuxDesktopNamesThem) {
    struct Case {
        HotKeyCombination combination;
        std::string name;
    };
    // The modifiers come in a fixed order, Ctrl, Alt, Shift, Super, whatever their bits: 0x1B00
    // holds all four. 6144 is 0x1000 | 0x800 and so reads Ctrl+Alt. A key without a name or a
    // character falls back to its number.
    const std::vector<Case> cases{
        {{123, 6144}, "Ctrl+Alt+Left"},
        {{49, 0}, "Space"},
        {{37, 256}, "Super+L"},
        {{46, 4352}, "Ctrl+Super+M"},
        {{96, 0}, "F5"},
        {{24, 0x200}, "Shift+="},
        {{126, 0x1B00}, "Ctrl+Alt+Shift+Super+Up"},
        {{10, 0}, "key 10"},  // types nothing
        {{200, 0}, "key 200"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.combination.name(), c.name);
}

/// A main menu of the test's own for the life of the fixture.
class HotKeyConflictTest : public ::testing::Test {
protected:
    // The main menu belongs to the shared application object, so the current one is kept here and
    // given back in TearDown.
    void SetUp() override {
        previous_ = plat::Application::shared().mainMenu();
        auto menu = std::make_shared<plat::Menu>();
        // Controls > Playback > Like: Command-L, three levels down.
        auto like = std::make_shared<plat::MenuItem>("Like", 6);
        like->setKeyEquivalent("l");
        like->setKeyEquivalentModifierMask(plat::kCommandKeyMask);
        auto playback = std::make_shared<plat::Menu>("Playback");
        playback->addItem(like);
        auto playbackItem = std::make_shared<plat::MenuItem>("Playback");
        playbackItem->setSubmenu(playback);
        auto controls = std::make_shared<plat::Menu>("Controls");
        controls->addItem(playbackItem);
        auto controlsItem = std::make_shared<plat::MenuItem>("Controls");
        controlsItem->setSubmenu(controls);
        // A top-level item with a submenu is searched, never matched itself.
        controlsItem->setKeyEquivalent("m");
        menu->addItem(controlsItem);
        // Mini player: Command-Control-M, a leaf at the top.
        auto mini = std::make_shared<plat::MenuItem>("Mini", 8);
        mini->setKeyEquivalent("m");
        mini->setKeyEquivalentModifierMask(plat::kCommandKeyMask | plat::kControlKeyMask);
        menu->addItem(mini);
        // No key equivalent, with the default Command mask.
        menu->addItem(std::make_shared<plat::MenuItem>("About", 9));
        plat::Application::shared().setMainMenu(menu);
    }
    void TearDown() override {
        plat::Application::shared().setMainMenu(previous_);
        plat::SymbolicHotKeys::shared().setEntries({});
    }

private:
    std::shared_ptr<plat::Menu> previous_;
};

// A match needs both halves. Key 46 types "m" and 0x1100 becomes Command with Control, which is
// the Mini item; key 37 under the same mask types "l", whose item asks for Command alone.
TEST_F(HotKeyConflictTest, AnItemAtAnyDepthWithTheSameKeyAndMaskIsTaken) {
    struct Case {
        std::int64_t code;
        std::uint64_t mask;
        bool taken;
    };
    const std::vector<Case> cases{
        {37, 0x100, true},    // Command-L, deep in a submenu
        {46, 0x1100, true},   // Command-Control-M, the action being changed counts
        {37, 0x1100, false},  // same key, other mask
        {37, 0, false},
        {46, 0x100, false},           // only the submenu's title item carries Command-M
        {40, 0x100, false},           // Command-K: nobody
        {37, 0x100 | 0x10000, true},  // bits above 16 are cut
    };
    for (const auto& c : cases) EXPECT_EQ(HotKeyHandler::isAlreadyHasHotKey(c.code, c.mask), c.taken) << c.code;
}

// The About item has an empty key string and the Command mask. A key that types nothing also
// yields an empty string, so comparing the strings alone would call Command with that key taken.
TEST_F(HotKeyConflictTest, AKeyThatTypesNothingIsNotTakenByItemsWithoutAKey) {
    std::optional<std::uint16_t> silent;
    // The silent key is looked up rather than written down, so the test does not depend on which
    // keys the layout leaves empty.
    for (std::uint16_t code = 0; code < plat::KeyboardLayout::kKeyCount && !silent; ++code) {
        if (stringForKeyCode(code).empty()) silent = code;
    }
    ASSERT_TRUE(silent) << "the layout types something on every key";
    EXPECT_FALSE(HotKeyHandler::isAlreadyHasHotKey(*silent, 0x100));
}

TEST_F(HotKeyConflictTest, AnItemThatNamesAKeyCodeIsTakenByThatKeyAlone) {
    // F1 with Command, as the local hot keys put a key that types no
    // character of its own: every function key types the same one here.
    auto help = std::make_shared<plat::MenuItem>("Help", 10);
    // No mask is set on this item, so it keeps the default Command mask that the checks below pass
    // as 0x100.
    help->setKeyEquivalent(stringForKeyCode(122));
    help->setKeyEquivalentKeyCode(122);
    plat::Application::shared().mainMenu()->addItem(help);
    // This is the condition that gives the test its meaning: if the two keys typed different
    // characters, the strings would tell them apart without the key code.
    ASSERT_EQ(stringForKeyCode(120), stringForKeyCode(122)) << "F2 and F1 type the same";
    EXPECT_TRUE(HotKeyHandler::isAlreadyHasHotKey(122, 0x100));
    EXPECT_FALSE(HotKeyHandler::isAlreadyHasHotKey(120, 0x100)) << "F2 is free";
    EXPECT_FALSE(HotKeyHandler::isAlreadyHasHotKey(122, 0x1100)) << "another mask";
}

TEST_F(HotKeyConflictTest, EnabledSystemCombinationsAreTakenDisabledOnesAreNot) {
    // Command-Shift-3 and Command-Shift-4, as a screen-shot key would be.
    plat::SymbolicHotKeys::shared().setEntries({{20, 0x300, true}, {21, 0x300, false}});
    // The fixture's menu has nothing on keys 20 and 21, so these three answers come from the
    // system list alone; both the mask and the enabled mark count.
    EXPECT_TRUE(HotKeyHandler::isAlreadyHasHotKey(20, 0x300));
    EXPECT_FALSE(HotKeyHandler::isAlreadyHasHotKey(21, 0x300));
    EXPECT_FALSE(HotKeyHandler::isAlreadyHasHotKey(20, 0x100)) << "another mask";
    EXPECT_TRUE(HotKeyHandler::isAlreadyHasHotKey(37, 0x100)) << "the menu still counts";
}

TEST_F(HotKeyConflictTest, WithoutAMainMenuOnlyTheSystemDecides) {
    plat::Application::shared().setMainMenu(nullptr);
    // The fixture's menu has Command-L on its Like item, so this combination becomes free just
    // because the menu is gone.
    EXPECT_FALSE(HotKeyHandler::isAlreadyHasHotKey(37, 0x100));
    EXPECT_FALSE(HotKeyHandler::mainMenuHasHotKey(plat::Array{Value(37)})) << "not a combination";
}

}  // namespace
