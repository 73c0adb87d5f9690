#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The one place that knows where the application keeps its files. Every
/// folder is created the moment it is asked for, so a folder deleted while
/// the application runs comes back at the next call; a folder that cannot be
/// created is logged and its path returned all the same.
///
/// Threads: the folder methods, sizes and listings from any thread (each
/// path is computed once); `observePathChange` from any thread, its watch is
/// set up on the main thread; `removeObservePath` on the main thread.
class DirectoryManager {
public:
    DirectoryManager() = delete;

    /// Creates the folder with its missing parents when nothing exists at
    /// the path; an existing file or folder is left alone. An empty path is
    /// logged.
    static void createIfNeed(const std::filesystem::path& path);

    static std::filesystem::path cacheDirectory();
    static std::filesystem::path cacheSongsDirectory();
    static std::filesystem::path lyricFolderURL();
    /// The same folder as `lyricFolderURL`.
    static std::filesystem::path webViewURL();
    static std::filesystem::path portraitFolderURL();
    static std::filesystem::path configDirectory();
    static std::filesystem::path ackDirectory();
    static std::filesystem::path othersDirectory();
    static std::filesystem::path mainPackageDirectory();
    static std::filesystem::path logDirectory();
    static std::filesystem::path localDBDirectory();
    /// The bookmark archive's file path; its folder is created, the file not.
    static std::filesystem::path bookmarkDirectory();
    /// The downloaded songs' folder in the user's music folder; not created
    /// here, it comes with the first song stored in it.
    static std::filesystem::path musicDirectory();
    static std::filesystem::path webViewDBDirectory();
    /// Not created.
    static std::filesystem::path downloadsDirectory();

    /// The folders the pages name: "download" and "iTunes"; nothing for any
    /// other key.
    static std::optional<std::filesystem::path> getAbsoluteDirectory(std::string_view key);

    /// Bytes of every entry below the path, folders with their own size; 0
    /// when nothing is there.
    static std::int64_t folderSizeAtPath(const std::filesystem::path& path);
    /// The item's own size, not following a symbolic link; 0 when missing.
    static std::int64_t fileSizeAtPath(const std::filesystem::path& path);
    /// Whole MiB of the folders of these names inside `cacheDirectory`; a
    /// name that is no plain file name counts 0.
    static std::uint64_t folderSizeAtPathsName(const std::vector<std::string>& names);
    /// Whole MiB of these paths.
    static std::uint64_t folderSizeAtPaths(const std::vector<std::filesystem::path>& paths);

    /// Folder → its non-folder entries (full paths, sorted), for the folder
    /// and its subfolders down to `levels` levels (1: the folder alone).
    /// Empty when the path is no folder.
    static std::map<std::filesystem::path, std::vector<std::filesystem::path>> enumFileswithPath(
        const std::filesystem::path& path, int levels);

    /// Watches the folder tree: about a second after changes below it,
    /// "DirectoryManagerObserveFileChangeNotification" {"path": folder} is
    /// posted on the main thread for each folder that changed. One watch per path.
    static void observePathChange(const std::filesystem::path& path);
    static void removeObservePath(const std::filesystem::path& path);

private:
    static void innerObservePathChange(const std::filesystem::path& path);
    static void innerEnumFileWithPath(const std::filesystem::path& path, int levels,
                                      std::map<std::filesystem::path, std::vector<std::filesystem::path>>& result);
};
