#pragma once

#include <filesystem>

/// Creates the folder with its missing parents when nothing exists at the
/// path; an existing file or folder is left alone. An empty path is logged,
/// and so is a folder that cannot be made. Threads: any.
void createFolderIfNeed(const std::filesystem::path& path);
