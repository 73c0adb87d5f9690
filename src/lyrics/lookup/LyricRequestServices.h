#pragma once

#include "platform/value/Error.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

/// What the shell hands the lyric requests at start-up: the lyric folder and
/// a way to fetch a file into it (the download manager's plain HTTP
/// download), which the lyric code cannot reach itself.
struct LyricRequestServices {
    /// Written file, or the error when the download failed.
    using FileHandler =
        std::function<void(const std::optional<std::filesystem::path>& file, const std::optional<plat::Error>& error)>;
    /// A GET of `url` into `folder / fileName`, replacing a file of that
    /// name; the handler is called once, on any thread.
    using DownloadFile = std::function<void(const std::string& url, const std::filesystem::path& folder,
                                            const std::string& fileName, FileHandler handler)>;

    std::filesystem::path lyricFolder;
    DownloadFile downloadFile;
    /// Of the search request. Tests shorten it so that a stalled server
    /// costs them a second, not ten.
    double requestTimeoutSeconds = 10;
};
