#pragma once

#include "engine/net/common/ByteBuffer.h"

#include <cstdint>

namespace mobilep2p::push {

/// Appends random padding: a length byte n below `bound` (at most 255) and n
/// random bytes, no more than the writer has room for. Receivers skip it.
/// Safe on any thread.
void WritePadding(common::ByteBuffer& writer, std::int32_t bound);

}  // namespace mobilep2p::push
