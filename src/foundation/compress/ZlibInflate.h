#pragma once

#include "platform/value/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

/// The inflated bytes of a zlib or gzip stream; empty input answers itself.
/// Nothing for a damaged or cut stream, or one that would inflate past
/// `maxLength`: a few bytes from the network must not claim any amount of
/// memory.
/// Thread contract: no state; any thread.
std::optional<plat::Bytes> inflateZlibStream(std::span<const std::uint8_t> data, std::size_t maxLength);
