#pragma once

#include <filesystem>

namespace plat {

/// The folder that holds everything the application keeps on disk (logs,
/// caches, settings, database, downloads): $PLIMO_HOME, else
/// $XDG_DATA_HOME/plimo, else ~/.local/share/plimo. Read from the
/// environment at each call, so tests can move it.
std::filesystem::path applicationHome();

/// The user's home folder: $HOME, else the password entry's.
std::filesystem::path userHome();

}  // namespace plat
