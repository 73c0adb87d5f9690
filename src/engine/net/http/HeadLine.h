#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace communicate::detail {

class TStreamBuffer;

/// Header lines are formatted in a buffer of this size, so a longer line is
/// cut to one byte less.
constexpr std::size_t kHeadLineBuffer = 2048;

/// name + value, cut to fit `kHeadLineBuffer`.
std::string HeadLine(std::string_view name, std::string_view value);

void AppendText(TStreamBuffer& out, std::string_view text);

}  // namespace communicate::detail
