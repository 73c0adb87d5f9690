#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

/// The local file that a page names, resolved, when a page may ask about it:
/// a file of an audio type the player opens, a file inside the user's music
/// folder (which holds the download folder) or the song cache, or a file the
/// user chose (one with a bookmark under the page's path). The path is
/// resolved before it is judged, so ".." and symbolic links count by where
/// they lead; a relative path names nothing. No file is opened.
///
/// Threads: any.
std::optional<std::filesystem::path> pageAccessibleFile(std::string_view path);
