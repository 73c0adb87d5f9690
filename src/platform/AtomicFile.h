#pragma once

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
/// lasts. The folder is created when missing. False on failure, with errno
/// telling why.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data);

}  // namespace plat
