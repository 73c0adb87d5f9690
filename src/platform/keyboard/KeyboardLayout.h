#pragma once

#include <cstdint>
#include <optional>

namespace plat {

/// The keyboard layout: the character each key types with no modifier, by
/// the virtual key codes that stored hot keys and menus use (0 "a", 49
/// space, 123 to 126 the arrows). Linux stands in the US ANSI layout for the
/// user's layout, so every user gets the characters of the US key positions.
///
/// Thread contract: any thread; the table is constant.
class KeyboardLayout {
public:
    /// Virtual key codes run from 0 to 127.
    static constexpr std::uint16_t kKeyCount = 128;

    static const KeyboardLayout& current();

    /// The character key `code` types; nothing for a key that types none.
    std::optional<char> character(std::uint16_t code) const;
    /// The lowest key code that types `c`; nothing when no key does.
    std::optional<std::uint16_t> keyCode(char c) const;

private:
    KeyboardLayout() = default;
};

}  // namespace plat
