/*
 * Reads the whole text as one number and cuts the channels out of it by shifting, so digits count
 * from the right. "#FF8000" gives 255, 128 and 0, while the short form "#FFF" is 0x000FFF and
 * gives 0, 15 and 255.
 */
#include "foundation/conveniences/ColorConveniences.h"

#include <cstdint>
#include <string>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::uint32_t scanHex(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigit(text[2]) >= 0) {
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checking after each digit keeps the 64-bit value from overflowing: it is at most
        // 0xFFFFFFFF before the next multiplication by 16.
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<std::uint32_t>(value);
}

double component(std::uint32_t value, int shift) { return static_cast<float>((value >> shift) & 0xFF) / 255.0f; }

}  // namespace

plat::Color colorFromHexString(std::string_view text, double alpha) {
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text) {
        if (c != '#') digits += c;
    }
    const std::uint32_t value = scanHex(digits);
    return {component(value, 16), component(value, 8), component(value, 0), alpha};
}

std::optional<plat::Color> CGColor(const plat::Color& color) {
    if (color.isPattern()) return std::nullopt;
    return color;
}
