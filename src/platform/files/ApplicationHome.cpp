/*
 * Picks folders from the environment at each call, treating an empty variable like an unset one.
 */
#include "platform/files/ApplicationHome.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace plat {

std::filesystem::path userHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    // Reached only when neither `HOME` nor the password entry gives a folder; this call throws if
    // it finds none either.
    return std::filesystem::temp_directory_path();
}

std::filesystem::path applicationHome() {
    if (const char* home = std::getenv("PLIMO_HOME"); home && *home) return home;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::filesystem::path(data) / "plimo";
    return userHome() / ".local" / "share" / "plimo";
}

}  // namespace plat
