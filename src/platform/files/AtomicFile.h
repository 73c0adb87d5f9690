#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

/// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

/// What names the temporary files of `writeFileAtomically`:
/// "<name>.saving-XXXXXX" beside the target.
inline constexpr std::string_view kTemporaryInfix = ".saving-";

/// Replaces a file so that readers see the old content or the new, never a
/// part: the data goes to a temporary file in the same folder (locked while
/// it is written), is synced, and
/// is renamed over the target, and the folder is synced so the new name
/// lasts. The folder is created when missing. The file gets `mode` as its
/// permissions (not narrowed by the umask); the default keeps it private to
/// the user. False on failure, with errno telling why.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode = 0600);

/// Whether a file name is that of a temporary file of `writeFileAtomically`.
bool isTemporaryName(std::string_view name);

/// Removes, anywhere under `folder`, the temporary files of
/// `writeFileAtomically` that no writer holds any more: those a killed or
/// crashed writer left. A live writer's file is left alone. Answers what was
/// removed. For the start, before the program writes anything.
std::vector<std::filesystem::path> removeStaleTemporaries(const std::filesystem::path& folder);

}  // namespace plat
