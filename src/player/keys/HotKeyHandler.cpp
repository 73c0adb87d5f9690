/*
 * Runs the player command for a hot-key action, converts key combinations between the stored, page
 * and menu forms, and looks for conflicts with combinations already taken. Key codes go through
 * the special-key table first and through the keyboard layout's characters only when the table has
 * no entry. The conflict test compares the system's entries in stored form, then converts the
 * combination once to menu form and walks the main menu with it. The class keeps no state of its
 * own.
 */
#include "player/keys/HotKeyHandler.h"

#include "platform/keyboard/SymbolicHotKeys.h"
#include "platform/view/Application.h"
#include "platform/view/Menu.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "player/keys/KeyCodeCharacters.h"

#include <array>
#include <utility>

namespace {

// Page codes of the keys the browsers number apart from their characters,
// and the virtual key codes of those keys.
constexpr std::array<std::pair<std::int64_t, std::int64_t>, 16> kSpecialCodes = {{
    {32, 49},
    {37, 123},
    {38, 126},
    {39, 124},
    {40, 125},
    {186, 41},
    {187, 24},
    {188, 43},
    {189, 27},
    {190, 47},
    {191, 44},
    {192, 50},
    {219, 33},
    {220, 42},
    {221, 30},
    {222, 39},
}};

// `flagToModifierFlags` tests these bits by name, while `webCodeToModifier` and
// `ModifierToWebCode` carry the same four in their shifts and literals, so a changed value has to
// be changed in all three.
constexpr unsigned kCarbonCommand = 0x100;
constexpr unsigned kCarbonShift = 0x200;
constexpr unsigned kCarbonOption = 0x800;
constexpr unsigned kCarbonControl = 0x1000;

}  // namespace

void HotKeyHandler::hotKeyHandler(HotKeyAction action) {
    switch (action) {
        case HotKeyAction::PlayOrPause:
            // A music video gets the first chance: `playClick` runs only when no shell is
            // installed or `playOrPauseMV` returns false.
            if (PlayerShell* shell = PlayerShell::installed(); !shell || !shell->playOrPauseMV()) {
                PlayControllerHandler::playClick();
            }
            break;
        case HotKeyAction::Previous: PlayControllerHandler::preClick(); break;
        case HotKeyAction::Next: PlayControllerHandler::nextClick(); break;
        case HotKeyAction::VolumeUp: PlayControllerHandler::volumeUpClick(); break;
        case HotKeyAction::VolumeDown: PlayControllerHandler::volumeDownClick(); break;
        case HotKeyAction::Like: PlayControllerHandler::likeClick(); break;
        case HotKeyAction::DesktopLyric: PlayControllerHandler::lyricClick(); break;
        case HotKeyAction::WindowMode: PlayControllerHandler::windowModeClick(); break;
        default: break;
    }
}

int HotKeyHandler::webCodeToModifier(int bits) {
    // Command and shift move up by 7 bits, option and control by 8, since the stored mask leaves a
    // gap at 0x400. Bits 18 (command 2, control 16) give 0x100 | 0x1000 = 0x1100.
    return ((bits & 6) << 7) | ((bits << 8) & 0x800) | ((bits << 8) & 0x1000);
}

// The same shifts backwards: 0x1100 >> 7 is 0x22, of which 6 keeps 2, and 0x1100 >> 8 is 0x11, of
// which 16 keeps 16, so the result is 18 again.
int HotKeyHandler::ModifierToWebCode(int mask) { return ((mask >> 7) & 6) | ((mask >> 8) & 8) | ((mask >> 8) & 16); }

unsigned HotKeyHandler::flagToModifierFlags(int mask) {
    const unsigned carbon = static_cast<unsigned>(mask) & 0xFFFFu;
    unsigned flags = 0;
    if (carbon & kCarbonCommand) flags |= plat::kCommandKeyMask;
    if (carbon & kCarbonShift) flags |= plat::kShiftKeyMask;
    if (carbon & kCarbonOption) flags |= plat::kOptionKeyMask;
    if (carbon & kCarbonControl) flags |= plat::kControlKeyMask;
    return flags;
}

// One table serves both directions: 37 finds 123, and with `flip` 123 finds 37. Each column must
// stay free of duplicates, or the first row would win and the round trip would break.
std::int64_t HotKeyHandler::_innerFindCorrespondCode(std::int64_t code, bool flip) {
    for (const auto& [page, virtualCode] : kSpecialCodes) {
        if ((flip ? virtualCode : page) == code) return flip ? page : virtualCode;
    }
    return -1;
}

std::int64_t HotKeyHandler::specialCodeToVirtualCode(std::int64_t code) {
    return _innerFindCorrespondCode(code, false);
}

std::int64_t HotKeyHandler::virtualCodeToSpecialCode(std::int64_t virtualCode) {
    return _innerFindCorrespondCode(virtualCode, true);
}

std::uint16_t HotKeyHandler::keyCodeToVirtualCode(std::int64_t code) {
    // The table has to come before the character lookup: page code 39 is the right arrow (124),
    // though as a character it would be an apostrophe, whose page code is 222.
    if (const auto special = specialCodeToVirtualCode(code); special != -1) return static_cast<std::uint16_t>(special);
    // Page codes name letters by their capitals, but the layout table holds what keys type without
    // a modifier: 65 becomes 97 before the lookup.
    if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
    const auto character = static_cast<std::uint8_t>(code & 0xFF);
    if (character >= 0x80) return kUnknownKey;
    return keyCodeForCharacter(character);
}

std::int64_t HotKeyHandler::virtualCodeToKeyCode(std::int64_t virtualCode) {
    if (const auto special = virtualCodeToSpecialCode(virtualCode); special != -1) return special;
    const std::string typed = virtualKeyToStringCode(static_cast<int>(virtualCode));
    if (typed.empty()) return 0;
    const auto first = static_cast<unsigned char>(typed.front());
    if (first >= 0x80) return 0;
    // Undoes the lowering in `keyCodeToVirtualCode`: a key typing "a" (97) returns 65.
    if (first >= 'a' && first <= 'z') return first - ('a' - 'A');
    return first;
}

std::string HotKeyHandler::virtualKeyToStringCode(int virtualCode) {
    return stringForKeyCode(static_cast<std::uint16_t>(virtualCode & 0xFFFF));
}

std::uint16_t HotKeyHandler::StringCodeToVirtualCode(std::string_view text) {
    if (text.empty()) return kUnknownKey;
    const auto first = static_cast<unsigned char>(text.front());
    if (first >= 0x80) return kUnknownKey;
    // Unlike `keyCodeToVirtualCode`, this does not lower capitals; the character is looked up as
    // given.
    return keyCodeForCharacter(first);
}

bool HotKeyHandler::isAlreadyHasHotKey(std::int64_t virtualCode, std::uint64_t carbonMask) {
    for (const auto& reserved : plat::SymbolicHotKeys::shared().entries()) {
        // Modifiers must be equal as a whole, so one extra bit in `carbonMask` prevents a match.
        // Disabled system entries do not count as taken.
        if (reserved.code == virtualCode && reserved.modifiers == carbonMask && reserved.enabled) return true;
    }
    return mainMenuHasHotKey(plat::Array{plat::Value(virtualCode), plat::Value(carbonMask)});
}

bool HotKeyHandler::mainMenuHasHotKey(const plat::Array& stored) {
    if (stored.size() != 2) return false;
    const auto& menu = plat::Application::shared().mainMenu();
    if (!menu) return false;
    // Built once for the whole walk, so the layout is read a single time. The size test above has
    // to precede the indexing.
    const MenuKey key{stored[0].toInt(), virtualKeyToStringCode(static_cast<int>(stored[0].toInt())),
                      flagToModifierFlags(static_cast<int>(stored[1].toInt()))};
    for (const auto& item : menu->items()) {
        if (_innerMenuHasHotKey(*item, key)) return true;
    }
    return false;
}

bool HotKeyHandler::_innerMenuHasHotKey(const plat::MenuItem& item, const MenuKey& key) {
    // An item with a submenu is judged by its children alone; its own key equivalent is not
    // compared.
    if (const auto& submenu = item.submenu()) {
        for (const auto& child : submenu->items()) {
            if (_innerMenuHasHotKey(*child, key)) return true;
        }
        return false;
    }
    // Both ways of matching below need the exact modifier mask, so it is tested first.
    if (item.keyEquivalentModifierMask() != key.cocoaMask) return false;
    // As the menu matches a press: by code where the item names one.
    if (item.keyEquivalentKeyCode() != plat::MenuItem::kNoKeyCode) return item.keyEquivalentKeyCode() == key.code;
    // Items without a key equivalent have an empty one too: a key that types
    // nothing would match them all.
    return !key.characters.empty() && item.keyEquivalent() == key.characters;
}
