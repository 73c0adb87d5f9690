#pragma once

#include <filesystem>

// What the rest of the program asks of the library's file handling. Until the
// collector of opened files lands, the shell installs a stand-in that says it
// is absent.

/// Files opened with the application or dropped on its window, served by
/// `OpenFileWithPlimoManager`; they reach the page as local songs once the
/// main form has loaded. Threads: any.
class OpenedFiles {
public:
    virtual ~OpenedFiles() = default;
    /// Open types: 0 opened with the application, 1 dropped on a window.
    virtual void addURL(const std::filesystem::path& file, int openType) = 0;
};

/// The security-scoped bookmarks, served by `Bookmark`. Threads: any.
class BookmarkStore {
public:
    virtual ~BookmarkStore() = default;
    /// Writes the bookmarks of folders and cloud paths to their archives.
    virtual void saveBookmarksIfNeed() = 0;
};
