#include "engine/net/common/ScanInt.h"

#include <cctype>
#include <charconv>

namespace common {

bool ScanInt(std::string_view text, std::int32_t& out) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '+') {
        ++i;
        if (i < text.size() && text[i] == '-') return false;
    }
    std::int32_t value = 0;
    if (std::from_chars(text.data() + i, text.data() + text.size(), value).ec != std::errc{}) return false;
    out = value;
    return true;
}

}  // namespace common
