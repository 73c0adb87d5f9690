/*
 * Validates a received frame and extracts its body: the length field must match the bytes present,
 * the kind picks the decoder, and body is replaced only after that decoder's check holds.
 * Multi-byte fields are read as little-endian.
 */
#include "engine/net/http/FrameDecode.h"

#include "engine/net/common/FrameCheck.h"

namespace communicate::detail {

namespace {

std::uint32_t ReadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool DecodeLegacy(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& body) {
    const std::uint8_t* b = frame.data() + kFrameHeaderSize;
    const std::size_t total = frame.size();
    if (ReadLe32(frame.data() + 6) != 0 || total < kMinLegacyFrameSize) return false;
    if (b[0] != '3' && b[0] != '2') return false;
    // The check covers what follows the 10-byte header, the version byte and the 4-byte check: 5
    // bytes of a 20-byte frame.
    if (common::Crc32(b + 5, static_cast<std::int32_t>(total - 15)) != ReadLe32(b + 1)) return false;
    // Copying starts at the check's last two bytes to make room for the 16-bit version written
    // over them, low byte first; a 20-byte frame gives 2 + 5 = 7 bytes.
    body.assign(b + 3, b + (total - kFrameHeaderSize));
    const std::uint16_t version = b[0] == '3' ? 90 : 6;
    body[0] = static_cast<std::uint8_t>(version & 0xFF);
    body[1] = static_cast<std::uint8_t>(version >> 8);
    return true;
}

}  // namespace

bool FrameDecode(std::span<const std::uint8_t> frame, std::uint8_t& kind, std::vector<std::uint8_t>& body) {
    if (frame.size() < kFrameHeaderSize || frame.size() > 0x7FFFFFFF) return false;
    const std::int32_t length = static_cast<std::int32_t>(ReadLe32(frame.data() + 2));
    if (length < 0 || static_cast<std::size_t>(length) != frame.size() - kFrameHeaderSize) return false;
    const std::uint8_t* b = frame.data() + kFrameHeaderSize;
    const std::uint32_t check = ReadLe32(frame.data() + 6);
    // Set before the check, so a caller may see a kind even when the result is false.
    kind = frame[0];
    switch (kind) {
        case kFrameCrc:
            if (common::Crc32(b, length) != check) return false;
            body.assign(b, b + length);
            return true;
        case kFrameScrambled: {
            std::vector<std::uint8_t> plain(b, b + length);
            if (!common::CrcUnscramble(plain.data(), length, check)) return false;
            body = std::move(plain);
            return true;
        }
        case kFrameLegacy: return DecodeLegacy(frame, body);
        default: return false;
    }
}

}  // namespace communicate::detail
