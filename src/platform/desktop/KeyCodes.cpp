/*
 * Translates between GDK key values and virtual key codes, both ways. Each direction tries one
 * shared table of named keys first and then goes through a character of the current
 * KeyboardLayout, so the answers for character keys follow the layout in use.
 */
#include "platform/desktop/KeyCodes.h"

#include "platform/keyboard/KeyboardLayout.h"

#include <gdk/gdk.h>

#include <unordered_map>

namespace plat {

namespace {

// Keys that GDK gives no character for, or a character that another key
// types first (the keypad's enter types what return types).
const std::unordered_map<unsigned, int>& namedKeys() {
    static const std::unordered_map<unsigned, int> named = {
        {GDK_KEY_KP_Enter, 76}, {GDK_KEY_F5, 96},     {GDK_KEY_F6, 97},         {GDK_KEY_F7, 98},
        {GDK_KEY_F3, 99},       {GDK_KEY_F8, 100},    {GDK_KEY_F9, 101},        {GDK_KEY_F11, 103},
        {GDK_KEY_F13, 105},     {GDK_KEY_F14, 107},   {GDK_KEY_F10, 109},       {GDK_KEY_F12, 111},
        {GDK_KEY_F15, 113},     {GDK_KEY_Home, 115},  {GDK_KEY_Page_Up, 116},   {GDK_KEY_F4, 118},
        {GDK_KEY_End, 119},     {GDK_KEY_F2, 120},    {GDK_KEY_Page_Down, 121}, {GDK_KEY_F1, 122},
        {GDK_KEY_Left, 123},    {GDK_KEY_Right, 124}, {GDK_KEY_Down, 125},      {GDK_KEY_Up, 126},
    };
    return named;
}

}  // namespace

int virtualKeyCode(unsigned keyval) {
    const auto& named = namedKeys();
    if (const auto it = named.find(keyval); it != named.end()) return it->second;
    const gunichar c = gdk_keyval_to_unicode(keyval);
    // The layout is asked for ASCII only, which keeps the cast to char in range: é (233) answers
    // -1.
    if (c == 0 || c >= 128) return -1;
    const auto code = KeyboardLayout::current().keyCode(static_cast<char>(c));
    return code ? *code : -1;
}

unsigned gdkKeyval(int virtualCode) {
    for (const auto& [keyval, code] : namedKeys()) {
        if (code == virtualCode) return keyval;
    }
    // Checked before the cast below, where -1 would wrap to 65535.
    if (virtualCode < 0 || virtualCode >= KeyboardLayout::kKeyCount) return GDK_KEY_VoidSymbol;
    const auto c = KeyboardLayout::current().character(static_cast<std::uint16_t>(virtualCode));
    // Going through unsigned char keeps a character above 127 from turning into a huge value by
    // sign extension.
    return c ? gdk_unicode_to_keyval(static_cast<unsigned char>(*c)) : GDK_KEY_VoidSymbol;
}

}  // namespace plat
