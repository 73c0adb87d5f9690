#pragma once

#include <string>

namespace test {

/// The X id of the program's 1000 x 690 main window on the display the test
/// runs on; empty while there is none.
std::string programWindowId();

/// Whether the window of X id `id` is mapped and shown.
bool windowIsViewable(const std::string& id);

/// The id of the program's main window once it is shown, waiting at most
/// `test::scaled(30s)`; empty when it never is.
std::string shownProgramWindowId();

}  // namespace test
