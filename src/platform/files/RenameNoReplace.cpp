/*
 * Renames without overwriting by leaving the check for an existing target to the kernel, so no gap
 * opens between looking and moving. The numbered variant simply tries name after name.
 */
#include "platform/files/RenameNoReplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // Only these two codes, for an unsupported flag or system call, lead to the fallback.
    if (errno != EINVAL && errno != ENOSYS) return {errno, std::generic_category()};
    // File systems without the flag: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
    // The old name goes only after the new one exists, so the file keeps at least one name
    // throughout.
    if (::unlink(from.c_str()) != 0) return {errno, std::generic_category()};
    return {};
}

RenamedFile renameToUnusedName(const std::filesystem::path& from, const std::string& base) {
    constexpr int kMaxNames = 100;
    RenamedFile renamed{base, renameNoReplace(from, base)};
    // With base and "base-2" taken, the third try is "base-3"; an error other than file_exists
    // ends the search at once.
    for (int name = 2; renamed.error == std::errc::file_exists && name <= kMaxNames; ++name) {
        renamed.path = base + "-" + std::to_string(name);
        renamed.error = renameNoReplace(from, renamed.path);
    }
    return renamed;
}

}  // namespace plat
