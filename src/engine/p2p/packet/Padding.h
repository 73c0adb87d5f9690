#pragma once

#include "engine/net/common/ByteBuffer.h"

#include <cstdint>

namespace mobilep2p::push {

/// Appends random padding: a length byte n below `bound` (at most 255) and n
/// random bytes, no more than the writer has room for. Receivers skip it.
/// Safe on any thread.
void WritePadding(common::ByteBuffer& writer, std::int32_t bound);

/// A value from 0 to 2^31 - 2 drawn from the padding's generator of this
/// thread, for values that only need to differ between runs.
std::uint32_t RandomValue();

}  // namespace mobilep2p::push
