/*
 * Parses decimal integers with std::from_chars, handling by hand the leading white space and plus
 * sign that it does not accept. The output is written only on success, so a caller's default
 * survives a failure.
 */
#include "engine/net/common/ScanInt.h"

#include <cctype>
#include <charconv>

namespace common {

namespace {

template <typename Int>
bool Scan(std::string_view text, Int& out) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '+') {
        ++i;
        // from_chars would take the minus and read +-5 as -5.
        if (i < text.size() && text[i] == '-') return false;
    }
    Int value = 0;
    if (std::from_chars(text.data() + i, text.data() + text.size(), value).ec != std::errc{}) return false;
    out = value;
    return true;
}

}  // namespace

bool ScanInt(std::string_view text, std::int32_t& out) { return Scan(text, out); }

bool ScanInt64(std::string_view text, std::int64_t& out) { return Scan(text, out); }

}  // namespace common
