#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace communicate::detail {

/// Frame kinds of the small packets the peer-to-peer layer carries in HTTP
/// bodies, and the kind of a plain body.
enum FrameKind : std::uint8_t { kFrameCrc = 0, kFrameScrambled = 1, kFrameLegacy = 50, kFramePlain = 255 };

/// The header of a framed packet: kind, 0, body length (32-bit), check (32-bit).
constexpr std::size_t kFrameHeaderSize = 10;
/// A legacy frame's body carries a version byte, a check and a 16-bit field
/// before its data; shorter frames cannot be checked.
constexpr std::size_t kMinLegacyFrameSize = 15;

/// Checks a framed packet and gives its body; false when its length field
/// disagrees with `frame`, its kind is unknown or its check fails.
bool FrameDecode(std::span<const std::uint8_t> frame, std::uint8_t& kind, std::vector<std::uint8_t>& body);

}  // namespace communicate::detail
