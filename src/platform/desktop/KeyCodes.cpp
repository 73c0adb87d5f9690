#include "platform/desktop/KeyCodes.h"

#include <gdk/gdkkeysyms.h>

#include <unordered_map>

namespace plat {

int virtualKeyCode(unsigned keyval) {
    static const std::unordered_map<unsigned, int> codes = {
        {GDK_KEY_a, 0}, {GDK_KEY_s, 1}, {GDK_KEY_d, 2}, {GDK_KEY_f, 3}, {GDK_KEY_h, 4}, {GDK_KEY_g, 5},
        {GDK_KEY_z, 6}, {GDK_KEY_x, 7}, {GDK_KEY_c, 8}, {GDK_KEY_v, 9}, {GDK_KEY_b, 11}, {GDK_KEY_q, 12},
        {GDK_KEY_w, 13}, {GDK_KEY_e, 14}, {GDK_KEY_r, 15}, {GDK_KEY_y, 16}, {GDK_KEY_t, 17}, {GDK_KEY_1, 18},
        {GDK_KEY_2, 19}, {GDK_KEY_3, 20}, {GDK_KEY_4, 21}, {GDK_KEY_6, 22}, {GDK_KEY_5, 23},
        {GDK_KEY_equal, 24}, {GDK_KEY_9, 25}, {GDK_KEY_7, 26}, {GDK_KEY_minus, 27}, {GDK_KEY_8, 28},
        {GDK_KEY_0, 29}, {GDK_KEY_bracketright, 30}, {GDK_KEY_o, 31}, {GDK_KEY_u, 32},
        {GDK_KEY_bracketleft, 33}, {GDK_KEY_i, 34}, {GDK_KEY_p, 35}, {GDK_KEY_Return, 36}, {GDK_KEY_l, 37},
        {GDK_KEY_j, 38}, {GDK_KEY_apostrophe, 39}, {GDK_KEY_k, 40}, {GDK_KEY_semicolon, 41},
        {GDK_KEY_backslash, 42}, {GDK_KEY_comma, 43}, {GDK_KEY_slash, 44}, {GDK_KEY_n, 45}, {GDK_KEY_m, 46},
        {GDK_KEY_period, 47}, {GDK_KEY_Tab, 48}, {GDK_KEY_space, 49}, {GDK_KEY_grave, 50},
        {GDK_KEY_BackSpace, 51}, {GDK_KEY_Escape, 53}, {GDK_KEY_KP_Enter, 76}, {GDK_KEY_F5, 96},
        {GDK_KEY_F6, 97}, {GDK_KEY_F7, 98}, {GDK_KEY_F3, 99}, {GDK_KEY_F8, 100}, {GDK_KEY_F9, 101},
        {GDK_KEY_F11, 103}, {GDK_KEY_F13, 105}, {GDK_KEY_F14, 107}, {GDK_KEY_F10, 109}, {GDK_KEY_F12, 111},
        {GDK_KEY_F15, 113}, {GDK_KEY_Home, 115}, {GDK_KEY_Page_Up, 116}, {GDK_KEY_Delete, 117},
        {GDK_KEY_F4, 118}, {GDK_KEY_End, 119}, {GDK_KEY_F2, 120}, {GDK_KEY_Page_Down, 121},
        {GDK_KEY_F1, 122}, {GDK_KEY_Left, 123}, {GDK_KEY_Right, 124}, {GDK_KEY_Down, 125}, {GDK_KEY_Up, 126},
    };
    const auto it = codes.find(keyval);
    return it == codes.end() ? -1 : it->second;
}

}  // namespace plat
