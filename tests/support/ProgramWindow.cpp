#include "support/ProgramWindow.h"

#include "support/Process.h"

namespace test {

std::string programWindowId() {
    const std::string tree = runProcess({"xwininfo", "-root", "-tree"}).output;
    const auto size = tree.find("1000x690");
    if (size == std::string::npos) return {};
    const auto lineStart = tree.rfind('\n', size);
    const auto idStart = tree.find("0x", lineStart == std::string::npos ? 0 : lineStart);
    return tree.substr(idStart, tree.find(' ', idStart) - idStart);
}

}  // namespace test
