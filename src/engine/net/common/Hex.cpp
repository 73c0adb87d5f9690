/*
 * Converts between bytes and hexadecimal text, one nibble at a time. Encoding looks digits up in a
 * table; decoding subtracts an offset chosen by character range.
 */
#include "engine/net/common/Hex.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The limits rely on ASCII: 0-9 lie below 64, A-F below 96 and a-f above, so A is 65 - 55 = 10 and
// a is 97 - 87 = 10.
int NibbleValue(unsigned char c) {
    if (c < 64) return c - 48;
    if (c < 96) return c - 55;
    return c - 87;
}

}  // namespace

std::string HexEncode(const std::uint8_t* bytes, std::uint32_t length) {
    std::string text;
    text.reserve(std::size_t{length} * 2);
    for (std::uint32_t i = 0; i < length; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string HexEncode(std::string_view bytes) {
    return HexEncode(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
}

std::string HexDecode(std::string_view text) {
    std::string bytes;
    bytes.reserve((text.size() + 1) / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = NibbleValue(static_cast<unsigned char>(text[i]));
        // The text 4a7 gives 0x4A and then 0x70.
        const int low = i + 1 < text.size() ? NibbleValue(static_cast<unsigned char>(text[i + 1])) : 0;
        bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(high * 16 + low)));
    }
    return bytes;
}
