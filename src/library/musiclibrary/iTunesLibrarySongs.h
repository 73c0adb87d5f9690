#pragma once

#include "platform/musiclibrary/MusicLibrary.h"
#include "platform/value/Value.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

/// The stored content hash of a file, if any.
using SongHashLookup = std::function<std::optional<std::string>(const std::filesystem::path& path)>;

/// The song dictionaries of the library's items, in the library's order:
/// items of kind song with a location only, each with "songName",
/// "singerName", "hash", "size", "duration", "bitrate", "ext" and "path".
plat::Array iTunesLibrarySongs(const plat::MusicLibrary& library, const SongHashLookup& hashWithPath);
