#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace common {

// A file hash of the engine code: 16 raw bytes.
using HashBytes = std::span<const std::uint8_t, 16>;

bool HashEqual(HashBytes a, HashBytes b);
/// The sum of the 16 bytes; callers take it modulo a count to spread hashes
/// over batches or servers.
std::int32_t HashSum(HashBytes hash);
/// 32 lower-case hexadecimal digits in byte order.
std::string HashToHex(HashBytes hash);

}  // namespace common
