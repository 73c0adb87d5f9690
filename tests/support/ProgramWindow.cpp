/*
 * Finds the main window by searching xwininfo's text for its size, then polls until that window is
 * viewable.
 */
#include "support/ProgramWindow.h"

#include "support/Process.h"
#include "support/Wait.h"

#include <chrono>

namespace test {

std::string programWindowId() {
    const std::string tree = runProcess({"xwininfo", "-root", "-tree"}).output;
    const auto size = tree.find("1000x690");
    if (size == std::string::npos) return {};
    // The id opens the line that holds the size, so go back to that line's start and take the
    // first 0x word.
    const auto lineStart = tree.rfind('\n', size);
    const auto idStart = tree.find("0x", lineStart == std::string::npos ? 0 : lineStart);
    return tree.substr(idStart, tree.find(' ', idStart) - idStart);
}

bool windowIsViewable(const std::string& id) {
    return runProcess({"xwininfo", "-id", id}).output.find("IsViewable") != std::string::npos;
}

std::string shownProgramWindowId() {
    using namespace std::chrono_literals;
    std::string id;
    // Each poll looks the id up afresh; one found but still not viewable at the time-out is not
    // returned.
    return waitUntil([&] { return !(id = programWindowId()).empty() && windowIsViewable(id); }, scaled(30s))
               ? id
               : std::string();
}

}  // namespace test
