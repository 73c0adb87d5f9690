#pragma once

#include <string>

namespace test {

/// Sends the X window with the hexadecimal id what a window manager's close
/// button sends (WM_DELETE_WINDOW); false when the display cannot be opened.
/// Apart from the tests so that Xlib's macros meet no other header.
bool requestWindowClose(const std::string& id);

}  // namespace test
