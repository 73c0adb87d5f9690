#pragma once

#include "platform/value/Value.h"
#include "player/keys/HotKeyActions.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {
class MenuItem;
}

/// What the local and the global hot keys share: the eight actions, the
/// conversions between the three ways a key combination is written down,
/// and the conflict test for a new combination.
///
/// The three forms:
///   stored  [virtual key code, modifier mask]: command 0x100, shift 0x200,
///           option 0x800, control 0x1000 (settings, global registration);
///   page    [page key code, page bits]: the browsers' legacy key codes, and
///           command 2, shift 4, option 8, control 16;
///   menu    the character the key types, and a menu modifier mask: command
///           0x100000, shift 0x20000, option 0x80000, control 0x40000.
/// Stored files and the page keep the original key codes and masks.
///
/// Thread contract: main thread only.
class HotKeyHandler final : public HotKeyActions {
public:
    static constexpr std::uint16_t kUnknownKey = 0xFFFF;

    /// Runs the action; a number outside the list does nothing.
    void hotKeyHandler(HotKeyAction action) override;

    /// Page bits to stored mask.
    static int webCodeToModifier(int bits);
    /// Stored mask to page bits; caps lock and every other bit are dropped.
    static int ModifierToWebCode(int mask);
    /// Stored mask (cut to 16 bits) to menu mask.
    static unsigned flagToModifierFlags(int mask);

    /// Page key code to virtual key code; `kUnknownKey` when no key has it.
    static std::uint16_t keyCodeToVirtualCode(std::int64_t code);
    /// Virtual key code to page key code; 0 when the key types no ASCII character.
    static std::int64_t virtualCodeToKeyCode(std::int64_t virtualCode);
    /// The special keys' table alone; -1 outside it.
    static std::int64_t specialCodeToVirtualCode(std::int64_t code);
    static std::int64_t virtualCodeToSpecialCode(std::int64_t virtualCode);

    /// The character the key types, or "".
    static std::string virtualKeyToStringCode(int virtualCode);
    /// The key that types the first character; `kUnknownKey` for empty or non-ASCII text.
    static std::uint16_t StringCodeToVirtualCode(std::string_view text);

    /// True when an enabled system combination or any item of the main menu,
    /// at any depth, already uses the stored-form combination.
    static bool isAlreadyHasHotKey(std::int64_t virtualCode, std::uint64_t carbonMask);
    /// Whether an item of the main menu, at any depth, has the combination
    /// [virtual key code, stored mask]; the local hot keys search it too.
    static bool mainMenuHasHotKey(const plat::Array& stored);

private:
    /// A combination as the menu carries it: the code, the characters the
    /// key types and the menu modifier mask.
    struct MenuKey {
        std::int64_t code = 0;
        std::string characters;
        unsigned cocoaMask = 0;
    };
    static bool _innerMenuHasHotKey(const plat::MenuItem& item, const MenuKey& key);
    /// `flip` false: page code to virtual code; true: virtual code to page code.
    static std::int64_t _innerFindCorrespondCode(std::int64_t code, bool flip);
};
