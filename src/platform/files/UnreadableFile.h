#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

/// How many set-aside copies of one file are kept; older ones are removed.
inline constexpr std::size_t kKeptUnreadableCopies = 5;

/// Moves a file that exists but cannot be read back aside, as
/// "<name>.unreadable-<UTC time>" in its folder, so that the next save does
/// not overwrite the user's bytes; an existing copy is never replaced. Keeps
/// the newest `kKeptUnreadableCopies` copies of that file. Answers the line
/// for the caller's log: the file, `why` (the parser's reason, with its line
/// where it gives one) and where the bytes now are, or why they could not be
/// moved. Threads: any; callers own the file while they read it.
std::string keepUnreadableFile(const std::filesystem::path& file, std::string_view why);

/// The copies kept of `file`, oldest first.
std::vector<std::filesystem::path> unreadableCopiesOf(const std::filesystem::path& file);

}  // namespace plat
