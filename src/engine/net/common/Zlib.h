#pragma once

#include <cstdint>

namespace common {

// One-shot zlib-format (not gzip, not raw) compression. `destLength` holds
// the destination's capacity on entry. On success it becomes the bytes
// produced; when the destination was too small (or an inflated source is cut)
// it becomes -1 and the result is false; on a library error it is left
// unchanged and the result is false.

bool ZlibInflate(const std::uint8_t* source, std::uint32_t sourceLength, std::uint8_t* dest, std::int32_t& destLength);
/// Compression level 9.
bool ZlibDeflate(const std::uint8_t* source, std::uint32_t sourceLength, std::uint8_t* dest, std::int32_t& destLength);

}  // namespace common
