// Range headers come from whatever connects to the video proxy. Any header
// list gives no range, a start at 0 or later with an open end or an end at
// or after it, or a suffix read as a negative start with an open end.
#include "engine/mvproxy/RangeHeader.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// Lines of "name: value"; a line without ": " is a name with an empty value.
communicate::HeaderList HeadersOf(std::string_view text) {
    communicate::HeaderList headers;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) {
            headers.emplace_back(std::string(line), std::string());
        } else {
            headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const RangeRequest range = ParseRangeHeader(HeadersOf({reinterpret_cast<const char*>(data), size}));
    const bool none = range.start == -1 && range.end == -1;
    const bool ranged = range.start >= 0 && (range.end == -1 || range.end >= range.start);
    const bool suffix = range.start < -1 && range.end == -1;
    Require(none || ranged || suffix);
    return 0;
}
