/*
 * Builds outgoing datagrams in a buffer the caller owns. Each builder checks the room, writes the
 * head around a gap for the check, appends the payload, then scrambles everything behind the gap
 * in place and stores the resulting check in it. The payload must be in place before that pass,
 * because the check covers it too. As `size` turns from capacity into frame length, a caller
 * reusing the variable has to set it again before the next frame.
 */
#include "engine/net/udp/UdpFrame.h"

#include "engine/net/common/ByteBuffer.h"
#include "engine/net/common/FrameCheck.h"

#include <cstring>

namespace communicate::detail {

namespace {

// Room for a frame of `head` bytes and the payload; the payload may be
// absent only when empty.
bool Fits(std::int32_t head, const std::uint8_t* data, std::int32_t length, std::int32_t size) {
    // With a size of 2048 and a head of 13, a length of 2035 fits and 2036 does not. Refusing
    // negative lengths here keeps the cast in `AppendPayload` from wrapping.
    return length >= 0 && (data || length == 0) && head + length <= size;
}

void AppendPayload(std::uint8_t* buffer, std::int32_t at, const std::uint8_t* data, std::int32_t length) {
    // An empty payload may come with a null pointer, which `memcpy` must not be given even for
    // zero bytes.
    if (length > 0) std::memcpy(buffer + at, data, static_cast<std::size_t>(length));
}

}  // namespace

bool BuildCrc16Frame(std::int64_t packetId, const std::uint8_t* data, std::int32_t length, std::uint8_t* buffer,
                     std::int32_t& size) {
    if (!buffer || !Fits(kCrcFrameHead, data, length, size)) return false;
    const std::uint8_t marker[2] = {1, 1};
    common::ByteBuffer writer;
    writer.InitWriter(buffer, kCrcFrameHead, 0);
    writer.Write(&kFrameCrc16, 1);
    // The id then fills bytes 3 to 10 and the marker 11 and 12, ending the 13-byte head.
    writer.SetPosition(3);  // the check goes in last
    writer.Write(&packetId, 8);
    writer.Write(marker, 2);
    AppendPayload(buffer, kCrcFrameHead, data, length);
    const std::int32_t frame = kCrcFrameHead + length;
    const std::uint16_t check = common::KeyScrambleCrc16(buffer + 3, frame - 3);
    std::memcpy(buffer + 1, &check, 2);
    size = frame;
    return true;
}

bool BuildCrc32Frame(std::int64_t packetId, const std::uint8_t* data, std::int32_t length, std::uint8_t* buffer,
                     std::int32_t& size) {
    if (!buffer || !Fits(kCrcFrameHead, data, length, size)) return false;
    common::ByteBuffer writer;
    writer.InitWriter(buffer, kCrcFrameHead, 0);
    writer.Write(&kFrameCrc32, 1);
    writer.SetPosition(5);  // the check goes in last
    writer.Write(&packetId, 8);
    AppendPayload(buffer, kCrcFrameHead, data, length);
    const std::int32_t frame = kCrcFrameHead + length;
    // The register is stored plain, since the receiver needs it as the key before it can read
    // anything behind it.
    const std::uint32_t check = common::CrcScramble(buffer + 5, frame - 5);
    std::memcpy(buffer + 1, &check, 4);
    size = frame;
    return true;
}

bool BuildProbeFrame(std::uint32_t filler, std::uint32_t value, const std::uint8_t* data, std::int32_t length,
                     std::uint8_t* buffer, std::int32_t& size) {
    if (!buffer || !Fits(kProbeHead, data, length, size)) return false;
    const std::uint32_t zero = 0;
    common::ByteBuffer writer;
    writer.InitWriter(buffer, kProbeHead, 0);
    writer.Write(&kFrameProbe, 1);
    // On a little-endian host a filler of 0x44332211 puts 22 33 44 into bytes 1 to 3.
    writer.Write(reinterpret_cast<const std::uint8_t*>(&filler) + 1, 3);
    writer.SetPosition(8);  // the seed goes in last
    writer.Write(&value, 4);
    writer.Write(&zero, 4);
    AppendPayload(buffer, kProbeHead, data, length);
    const std::int32_t frame = kProbeHead + length;
    const std::uint32_t seed = common::HashScramble(buffer + 8, frame - 8);
    std::memcpy(buffer + 4, &seed, 4);
    size = frame;
    return true;
}

bool BuildFragmentFrame(const FragmentHead& head, const std::uint8_t* data, std::int32_t length, std::uint8_t* buffer,
                        std::int32_t& size) {
    if (!buffer || !Fits(kFragmentHead, data, length, size)) return false;
    // Only relays read the receiver, and they speak IPv4; an IPv6 one is left
    // zero.
    const std::uint8_t noAddress[4] = {};
    const std::uint8_t* receiver = head.receiver.family == kFamilyIPv4 ? head.receiver.address.data() : noAddress;
    // The casts drop high bits silently, so callers keep the ranges: a count of 256 would travel
    // as 0.
    const auto port = static_cast<std::uint16_t>(head.receiverPort);
    const auto total = static_cast<std::uint16_t>(head.total);
    const auto index = static_cast<std::uint8_t>(head.index);
    const auto count = static_cast<std::uint8_t>(head.count);
    common::ByteBuffer writer;
    writer.InitWriter(buffer, kFragmentHead, 0);
    writer.Write(&kFrameFragment, 1);
    writer.Write(&head.flags, 1);
    writer.Write(receiver, 4);
    writer.Write(&port, 2);
    writer.SetPosition(12);  // the check goes in last
    writer.Write(&head.packetId, 8);
    writer.Write(&total, 2);
    writer.Write(&index, 1);
    writer.Write(&count, 1);
    writer.Write(&head.missingMask, 4);
    AppendPayload(buffer, kFragmentHead, data, length);
    const std::int32_t frame = kFragmentHead + length;
    // Bytes 1 to 7 stay outside the check, so a relay can rewrite flags, address and port without
    // computing it again.
    const std::uint32_t check = common::CrcScramble(buffer + 12, frame - 12);
    std::memcpy(buffer + 8, &check, 4);
    size = frame;
    return true;
}

}  // namespace communicate::detail
