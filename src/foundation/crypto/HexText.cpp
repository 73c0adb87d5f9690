/*
 * Writes bytes as hexadecimal text through one shared loop, high half of the byte first, so 0x2f
 * gives "2f"; the two public functions differ only in their digit table.
 */
#include "foundation/crypto/HexText.h"

namespace {

std::string hexText(std::span<const std::uint8_t> bytes, const char* digits) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

}  // namespace

std::string lowerHex(std::span<const std::uint8_t> bytes) { return hexText(bytes, "0123456789abcdef"); }

std::string upperHex(std::span<const std::uint8_t> bytes) { return hexText(bytes, "0123456789ABCDEF"); }
