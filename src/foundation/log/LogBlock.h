#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace applog {

// A log file is a sequence of self-delimiting blocks, each one zlib stream of
// a run of lines, so that a file cut short or damaged in the middle still
// yields every intact block.
//
// Block layout (little-endian):
//   "PLOG", u32 text length, u32 compressed length, u32 CRC-32 of the text,
//   the compressed bytes

/// One block holding `text`; nothing when compression fails.
std::optional<std::string> encodeLogBlock(std::string_view text);

struct DecodedLog {
    std::string text;
    /// Bytes that belonged to no intact block (damage, a cut-off end).
    std::size_t damagedBytes = 0;
};

/// The text of every intact block of a file's content, in order.
DecodedLog decodeLogBlocks(std::string_view content);

}  // namespace applog
