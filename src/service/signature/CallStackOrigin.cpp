/*
 * Searches call-stack lines for the outermost one that names our modules and cuts the address
 * digits out of it.
 */
#include "service/signature/CallStackOrigin.h"

#include <cctype>
#include <string_view>

namespace {

bool namesOurModule(std::string_view line) {
    if (line.find("plimo") != std::string_view::npos) return true;
    for (const std::string_view name : kOriginModuleNames) {
        if (line.find(name) != std::string_view::npos) return true;
    }
    return false;
}

std::string addressDigits(std::string_view line) {
    // The bracket tells the address from an offset: "plimo(run+0x1a) [0x55d0c3]" gives "55d0c3".
    const auto start = line.rfind("[0x");
    if (start == std::string_view::npos) return {};
    std::string digits;
    for (const char c : line.substr(start + 3)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        digits += c;
    }
    return digits;
}

}  // namespace

std::string originFrameAddress(std::span<const std::string> lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // The first match ends the search, even when that line has no address and the answer is
        // empty.
        if (namesOurModule(*line)) return addressDigits(*line);
    }
    return {};
}
