#pragma once

#include "engine/net/common/ByteBuffer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mobilep2p::push {

/// Extension data lengths of connect replies use the 31-bit UTF-8 form of a
/// character number (one to six bytes, always the shortest).
std::vector<std::uint8_t> EncodeExtensionLength(std::uint32_t value);

/// Reads one length at the reader's position. A bad lead byte, a missing or
/// malformed continuation byte or an overlong form gives nothing and leaves
/// the reader at the end with its error flag set.
std::optional<std::uint32_t> ReadExtensionLength(common::ByteBuffer& reader);

}  // namespace mobilep2p::push
