#pragma once

#include <string>

namespace test {

/// The X id of the program's 1000 x 690 main window on the display the test
/// runs on; empty while there is none.
std::string programWindowId();

}  // namespace test
