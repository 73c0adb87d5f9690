#pragma once

#include <cstdint>
#include <string_view>

namespace common {

/// Reads a decimal number at the start of the text as "%d" does: leading
/// white space, an optional sign, then digits up to the first non-digit.
/// False when there is no digit or the number does not fit 32 bits.
bool ScanInt(std::string_view text, std::int32_t& out);
/// The same for "%lld": false when there is no digit or the number does not
/// fit 64 bits.
bool ScanInt64(std::string_view text, std::int64_t& out);

}  // namespace common
