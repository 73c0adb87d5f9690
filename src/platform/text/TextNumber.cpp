/*
 * Reads numbers and truth values from the start of a text, giving a plain value whatever the
 * input. longLongValueOf does the integer work and intValueOf clamps its result, while
 * doubleValueOf first measures the longest valid prefix itself and hands only that to from_chars.
 */
#include "platform/text/TextNumber.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace plat {
namespace {

std::string_view skipSpace(std::string_view text) {
    // The cast below keeps bytes above 0x7F from reaching isspace as negative values, which is
    // undefined.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int64_t longLongValueOf(std::string_view text) {
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Accumulate as a negative number so that the minimum is reachable.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool saturated = false;
    for (const char c : text) {
        if (!isDigit(c)) break;
        const int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. With -922337203685477580 so
        // far, a digit 8 gives exactly the minimum and passes; a 9 moves the bound to
        // -922337203685477579 and saturates.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
    if (negative) return value;
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus reads as the
    // maximum.
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::int32_t intValueOf(std::string_view text) {
    const std::int64_t v = longLongValueOf(text);
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

double doubleValueOf(std::string_view text) {
    text = skipSpace(text);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t mantissaStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
    }
    // No digits were found: a bare sign, a lone point or other text.
    if (i == mantissaStart || (i == mantissaStart + 1 && text[mantissaStart] == '.')) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // An exponent counts only with a digit after it, so "2e+" is read as 2 and i stays before
        // the e.
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    // from_chars takes no leading '+'.
    const std::size_t start = text.front() == '+' ? 1 : 0;
    double value = 0;
    const auto result = std::from_chars(text.data() + start, text.data() + i, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero.
        const std::string_view number = text.substr(0, i);
        const auto e = number.find_first_of("eE");
        // The exponent's sign picks the side: 1e-400 gives 0, 1e400 infinity.
        const bool underflow = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        const double magnitude = underflow ? 0.0 : std::numeric_limits<double>::infinity();
        return number.front() == '-' ? -magnitude : magnitude;
    }
    return value;
}

bool boolValueOf(std::string_view text) {
    text = skipSpace(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    while (!text.empty() && text.front() == '0') text.remove_prefix(1);
    // Only zeros were left: "-000" is false, while "007" reaches the 7 and is true.
    if (text.empty()) return false;
    const char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace plat
