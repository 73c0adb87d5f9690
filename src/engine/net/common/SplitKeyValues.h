#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace common {

// Readers of the "key:value|value" and "key:number,key:number" texts of
// server lists and host-to-address answers. An empty `each` is allowed and
// hears nothing.

/// The text before the first ":" is the key; the rest is split on "|" and
/// every piece, empty ones too, goes to `each` in order; a "|" at the very
/// end adds no empty piece. False, and no call, when the text holds no ":";
/// no call when nothing follows the ":".
bool SplitKeyValues(std::string_view text,
                    const std::function<void(std::string_view key, std::string_view value)>& each);

/// Splits on ","; an item without ":" is skipped; otherwise the text before
/// its first ":" is the key and the decimal number after it the value.
/// `each` hears only items with a non-empty key and a number above 0.
void SplitKeyNumbers(std::string_view text, const std::function<void(std::string_view key, std::int32_t number)>& each);

}  // namespace common
