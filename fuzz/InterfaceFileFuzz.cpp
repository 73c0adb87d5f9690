// Interface files ship with the program but are still text read from disk.
// Whatever the text, reading it ends with items or a reason; every item has a
// name of letters, digits and '_', a finite frame of non-negative size and a
// depth at most one below the item before it, the first at depth 0.
#include "platform/view/InterfaceFile.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool isFinite(const plat::Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto items = plat::parseInterfaceFile(text, &error);
    if (!items) {
        Require(error.rfind("line ", 0) == 0);
        return 0;
    }
    int previous = -1;
    for (const auto& item : *items) {
        Require(!item.className.empty());
        for (const char c : item.className) Require(std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        Require(isFinite(item.frame) && item.frame.size.width >= 0 && item.frame.size.height >= 0);
        Require(item.depth >= 0 && item.depth <= previous + 1);
        previous = item.depth;
    }
    return 0;
}
