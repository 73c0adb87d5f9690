#pragma once

#include "engine/net/address/TInAddr.h"

#include <cstdint>

namespace communicate::detail {

// The frames of the peer-to-peer protocol. The first byte of a datagram
// names its kind; multi-byte fields are little-endian and IPv4 addresses
// their four network-order bytes.

inline constexpr std::uint8_t kFrameLegacy6 = 50;   // delivered as message id 6
inline constexpr std::uint8_t kFrameLegacy90 = 51;  // delivered as message id 90
inline constexpr std::uint8_t kFrameProbe = 63;
inline constexpr std::uint8_t kFrameCrc16 = 100;
inline constexpr std::uint8_t kFrameCrc32 = 101;
inline constexpr std::uint8_t kFrameId = 103;
inline constexpr std::uint8_t kFrameFragment = 105;
inline constexpr std::uint8_t kFrameEcho = 110;

inline constexpr std::int32_t kMaxDatagram = 2048;
inline constexpr std::int32_t kCrcFrameHead = 13;
inline constexpr std::int32_t kMaxCrc16Payload = kMaxDatagram - kCrcFrameHead;
// One byte less than the check-16 frame allows, as every peer has it.
inline constexpr std::int32_t kMaxCrc32Payload = kMaxCrc16Payload - 1;
inline constexpr std::int32_t kProbeHead = 16;
inline constexpr std::int32_t kMaxProbePayload = kMaxDatagram - kProbeHead;
inline constexpr std::int32_t kFragmentHead = 28;
inline constexpr std::int32_t kFragmentPayload = 1400;
// Peers may send larger fragments than we do; beyond this they are dropped.
inline constexpr std::int32_t kMaxReceivedFragmentPayload = 1500;
inline constexpr std::int32_t kMaxFragments = 32;
// Receivers read the total in 15 bits.
inline constexpr std::int32_t kMaxFragmentedMessage = 0x7FFF;
inline constexpr std::int32_t kEchoLength = 21;

// Flag bits of a fragment (byte 1).
inline constexpr std::uint8_t kFragmentForwardRequest = 1;
inline constexpr std::uint8_t kFragmentForwarded = 2;

/// The fields of a fragment's 28-byte head, its check left out.
struct FragmentHead {
    std::uint8_t flags = 0;
    /// The final receiver; for a forwarded fragment, its first sender.
    TInAddr receiver;
    std::int32_t receiverPort = 0;
    std::int64_t packetId = 0;
    std::int32_t total = 0;
    std::int32_t index = 0;
    std::int32_t count = 0;
    std::uint32_t missingMask = 0;
};

// Each builder writes one frame into `buffer`, whose capacity `size` gives;
// on success `size` comes back as the frame's length. False, with nothing
// promised about the buffer, when the frame does not fit or the payload is
// missing.

/// Check-16 frame: 100, CRC-16 of the rest as it travels, id, marker 1 1,
/// payload; everything after the check XORed with the frame key.
bool BuildCrc16Frame(std::int64_t packetId, const std::uint8_t* data, std::int32_t length, std::uint8_t* buffer,
                     std::int32_t& size);
/// Check-32 frame: 101, CRC-32 register of the plain rest, id, payload; the
/// rest scrambled with the CRC table keyed by the register.
bool BuildCrc32Frame(std::int64_t packetId, const std::uint8_t* data, std::int32_t length, std::uint8_t* buffer,
                     std::int32_t& size);
/// Probe frame from two random values: the upper bytes of `filler` pad the
/// head, `value` keys the hash scrambling of everything from byte 8 on.
bool BuildProbeFrame(std::uint32_t filler, std::uint32_t value, const std::uint8_t* data, std::int32_t length,
                     std::uint8_t* buffer, std::int32_t& size);
/// One fragment: the head, the payload, everything from byte 12 on
/// scrambled with the CRC table keyed by its register.
bool BuildFragmentFrame(const FragmentHead& head, const std::uint8_t* data, std::int32_t length, std::uint8_t* buffer,
                        std::int32_t& size);

}  // namespace communicate::detail
