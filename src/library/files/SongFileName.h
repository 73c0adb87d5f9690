#pragma once

#include <optional>
#include <string>
#include <string_view>

/// What a song's file name tells: "Singer-Title.ext".
struct SongFileName {
    /// The name without its extension text; see `songFileName`.
    std::string baseName;
    /// The text before the first "-" and between the first and the second,
    /// untrimmed; none when the base name holds no "-".
    std::optional<std::string> singer;
    std::optional<std::string> title;
};

/// Splits a file name (the last path component) with the extension `ext`
/// (without its dot). Every occurrence of the extension's text is removed
/// from the name, so "mp3mix.mp3" gives "mix"; then the dot goes. A name
/// without an extension stays whole.
SongFileName songFileName(std::string_view fileName, std::string_view ext);
