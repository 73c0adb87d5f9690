/*
 * Turns Base64 text into bytes in one pass, collecting four 6-bit values at a time and writing
 * three bytes for each full group.
 */
#include "foundation/crypto/Base64Decoded.h"

#include "platform/text/Base64.h"

#include <array>

plat::Bytes base64Decoded(std::span<const std::uint8_t> data) {
    plat::Bytes out;
    out.reserve(data.size() / 4 * 3);
    std::array<std::uint8_t, 4> group{};
    std::size_t pending = 0;
    for (const std::uint8_t byte : data) {
        if (byte == '=') {
            // This also discards the bytes already decoded from earlier groups.
            if (pending == 1) return {};
            // "TWE=" arrives here with 19, 22 and 4 pending: 19 << 2 | 22 >> 4 is 77 ("M"), and
            // the next line gives 97 ("a").
            if (pending >= 2) out.push_back(static_cast<std::uint8_t>(group[0] << 2 | group[1] >> 4));
            if (pending == 3) out.push_back(static_cast<std::uint8_t>((group[1] & 0x0f) << 4 | group[2] >> 2));
            return out;
        }
        const int value = plat::base64Value(static_cast<char>(byte));
        if (value < 0) continue;
        group[pending++] = static_cast<std::uint8_t>(value);
        if (pending == 4) {
            out.push_back(static_cast<std::uint8_t>(group[0] << 2 | group[1] >> 4));
            out.push_back(static_cast<std::uint8_t>((group[1] & 0x0f) << 4 | group[2] >> 2));
            out.push_back(static_cast<std::uint8_t>((group[2] & 0x03) << 6 | group[3]));
            pending = 0;
        }
    }
    return out;
}
