#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Readings of the music commands' page parameters that guard what reaches
// file names, paths and counts.

/// "hash" when it is 1 to 64 hexadecimal digits; nothing otherwise, since
/// it names cache, download and lyric files.
std::optional<std::string> songHashWithKey(const plat::Value& params, std::string_view key);
/// True when the text is 1 to 10 ASCII letters or digits.
bool isExtName(std::string_view ext);
/// 5 for a cloud song; otherwise by the first letter of the quality text:
/// 's' 4, 'h' 3, anything else or none 2.
std::uint64_t qualityTypeOf(bool isCloud, const std::optional<std::string>& quality);

/// One page of a list of `total` items: the first index and the count.
/// Empty for a page number or size below 1 and for a page past the end.
struct PageRange {
    std::size_t begin = 0;
    std::size_t count = 0;
};
PageRange pageRangeOf(std::int64_t pageNumber, std::int64_t pageSize, std::size_t total);

/// True when `path` has every component of `root` and at least one more;
/// both are compared as they are, without resolving.
bool isStrictlyInside(const std::filesystem::path& path, const std::filesystem::path& root);

/// The entry `path` names with symbolic links of its parents resolved, when
/// it lies strictly inside one of `roots` (themselves resolved); nothing
/// otherwise. The final component is kept as it is, so a link is not followed.
std::optional<std::filesystem::path> deletablePathInside(const std::filesystem::path& path,
                                                         const std::vector<std::filesystem::path>& roots);
