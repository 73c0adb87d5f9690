#include "platform/keyboard/KeyboardLayout.h"

#include <array>

namespace plat {

namespace {

// '\0' marks a key that types nothing. The control characters are what the
// keys type on the original platform: return, tab, delete (backspace),
// escape, the keypad's enter and clear, the navigation keys, the function
// keys (all one character) and the arrows.
constexpr std::array<char, KeyboardLayout::kKeyCount> kUsAnsi = {
    'a',    's',    'd',    'f',    'h',    'g',    'z',    'x',     // 0
    'c',    'v',    '\0',   'b',    'q',    'w',    'e',    'r',     // 8
    'y',    't',    '1',    '2',    '3',    '4',    '6',    '5',     // 16
    '=',    '9',    '7',    '-',    '8',    '0',    ']',    'o',     // 24
    'u',    '[',    'i',    'p',    '\r',   'l',    'j',    '\'',    // 32
    'k',    ';',    '\\',   ',',    '/',    'n',    'm',    '.',     // 40
    '\t',   ' ',    '`',    '\x08', '\0',   '\x1b', '\0',   '\0',    // 48
    '\0',   '\0',   '\0',   '\0',   '\0',   '\0',   '\0',   '\0',    // 56
    '\x10', '.',    '\0',   '*',    '\0',   '+',    '\0',   '\x1b',  // 64
    '\0',   '\0',   '\0',   '/',    '\x03', '\0',   '-',    '\x10',  // 72
    '\x10', '=',    '0',    '1',    '2',    '3',    '4',    '5',     // 80
    '6',    '7',    '\x10', '8',    '9',    '\0',   '\0',   '\0',    // 88
    '\x10', '\x10', '\x10', '\x10', '\x10', '\x10', '\0',   '\x10',  // 96
    '\0',   '\x10', '\x10', '\x10', '\0',   '\x10', '\0',   '\x10',  // 104
    '\0',   '\x10', '\x05', '\x01', '\x0b', '\x7f', '\x10', '\x04',  // 112
    '\x10', '\x0c', '\x10', '\x1c', '\x1d', '\x1f', '\x1e', '\0',    // 120
};

}  // namespace

const KeyboardLayout& KeyboardLayout::current() {
    static const KeyboardLayout layout;
    return layout;
}

std::optional<char> KeyboardLayout::character(std::uint16_t code) const {
    if (code >= kKeyCount || kUsAnsi[code] == '\0') return std::nullopt;
    return kUsAnsi[code];
}

std::optional<std::uint16_t> KeyboardLayout::keyCode(char c) const {
    if (c == '\0') return std::nullopt;
    for (std::uint16_t code = 0; code < kKeyCount; ++code) {
        if (kUsAnsi[code] == c) return code;
    }
    return std::nullopt;
}

}  // namespace plat
