#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace communicate::detail {

class TStreamBuffer;

/// Header lines are formatted in a buffer of this size, so a longer line is
/// cut to one byte less.
constexpr std::size_t kHeadLineBuffer = 2048;

/// name + value, cut to fit `kHeadLineBuffer`.
std::string HeadLine(std::string_view name, std::string_view value);

void AppendText(TStreamBuffer& out, std::string_view text);

/// Ends the start line, then writes each header line and the empty line
/// that closes a head.
void AppendHeadLines(TStreamBuffer& out, const std::vector<std::string>& lines);

}  // namespace communicate::detail
