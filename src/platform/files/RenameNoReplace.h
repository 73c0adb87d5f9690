#pragma once

#include <filesystem>
#include <system_error>

namespace plat {

/// Renames `from` to `to` unless something is already at `to`, even
/// something that appeared after the caller looked: then the error is
/// `file_exists` and nothing moves. An empty error on success.
std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace plat
