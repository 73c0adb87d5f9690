#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

/// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

/// Replaces a file so that readers see the old content or the new, never a
/// part: the data goes to a temporary file in the same folder, is synced, and
/// is renamed over the target, and the folder is synced so the new name
/// lasts. The folder is created when missing. The file gets `mode` as its
/// permissions (not narrowed by the umask); the default keeps it private to
/// the user. False on failure, with errno telling why.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode = 0600);

}  // namespace plat
