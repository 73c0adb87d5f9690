#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace plat {

/// Renames `from` to `to` unless something is already at `to`, even
/// something that appeared after the caller looked: then the error is
/// `file_exists` and nothing moves. An empty error on success.
std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

/// Where `renameToUnusedName` put the file, or why it could not.
struct RenamedFile {
    std::filesystem::path path;
    std::error_code error;
};

/// Renames `from` to `base`, or to "base-2", "base-3" … up to "base-100" when
/// those are taken, never replacing a file. Copies set aside within one
/// clock tick share a stamped base, and each must stay.
RenamedFile renameToUnusedName(const std::filesystem::path& from, const std::string& base);

}  // namespace plat
