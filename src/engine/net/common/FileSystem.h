#pragma once

#include <string>

namespace common {

// Thin wrappers of POSIX file calls and the path helpers built on them; each
// is true on success. Paths are byte strings with "/" as the separator.

bool DeleteFile(const std::string& path);
bool PathExists(const std::string& path);
/// Mode 0775.
bool MakeDirectory(const std::string& path);
bool RemoveDirectory(const std::string& path);
/// Sets access and modification time to now.
bool TouchFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
/// Creates the missing folders of `path`, outermost first; true when the
/// path exists afterwards.
bool CreateDirectories(const std::string& path);

/// The folder of a path with one trailing "/": /a/b/c and /a/b/c/ give
/// /a/b/, /a//b gives /a/, / gives /. Empty for a name without "/", an empty
/// path, or a path beginning with two backslashes.
std::string GetParentPath(const std::string& path);
/// From the last of ".", ":" and "/" when that character is "." (the dot
/// included); empty otherwise.
std::string GetExtension(const std::string& path);
/// True for the extensions .ape, .flac and .fla in any case.
bool IsLosslessFile(const std::string& path);

}  // namespace common
