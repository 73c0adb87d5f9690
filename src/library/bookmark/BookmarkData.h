#pragma once

#include "platform/value/Value.h"

#include <filesystem>
#include <optional>
#include <string>

// A bookmark of a local file, as this system keeps them: a binary property
// list {path, device, inode}. There is no sandbox here, so a bookmark grants
// nothing; it only finds the file again. Threads: any.

/// The bookmark of the file or folder at the path (made absolute), or none
/// when nothing is there.
std::optional<plat::Bytes> createBookmarkData(const std::filesystem::path& path);

struct BookmarkResolution {
    /// The file found, or none.
    std::optional<std::filesystem::path> path;
    /// Something else now stands at the bookmarked path (another device or
    /// inode); it is answered all the same.
    bool stale = false;
    /// Why nothing was found.
    std::string error;
};

/// Finds the bookmarked file: the bookmarked path when something is there;
/// else, when the path is gone, the entry of the same folder with the
/// bookmarked device and inode (the file renamed in place). Data that is not
/// a well-formed bookmark resolves to nothing.
BookmarkResolution resolveBookmarkData(const plat::Bytes& data);
