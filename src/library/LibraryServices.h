#pragma once

#include "platform/value/Value.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace plat {
class ViewController;
}

// What the rest of the program asks of the library's file handling, and what
// the library's file handling asks of the shell above it. The shell serves
// the second kind; tests install recording ones.

/// Files opened with the application or dropped on its window, served by
/// `OpenFileWithPlimoManager`; they reach the page as local songs once the
/// main form has loaded. Threads: any.
class OpenedFiles {
public:
    virtual ~OpenedFiles() = default;
    /// Open types: 0 opened with the application, 1 dropped on a window.
    virtual void addURL(const std::filesystem::path& file, int openType) = 0;
    virtual void addURLs(const std::vector<std::filesystem::path>& files, int openType) = 0;
};

/// The security-scoped bookmarks, served by `Bookmark`. Threads: any.
class BookmarkStore {
public:
    virtual ~BookmarkStore() = default;
    /// Writes the bookmarks of folders and cloud paths to their archives.
    virtual void saveBookmarksIfNeed() = 0;
};

/// The page's list of local songs, served by `PlayWebCmdHandler`.
/// Main thread.
class LocalSongsPage {
public:
    virtual ~LocalSongsPage() = default;
    /// 22/6 to the main form: the song-information dictionaries to add and
    /// play; open type 0 is told as "rightKey", any other as "drag".
    virtual void playLocalFiles(const plat::Array& songs, int openType) = 0;
};

/// The window registry as the scanning window uses it, served by
/// `WindowManager`. Main thread.
class ScanningWindows {
public:
    virtual ~ScanningWindows() = default;
    /// The controller registered under `name`, or nullptr.
    virtual std::shared_ptr<plat::ViewController> getViewController(std::string_view name) = 0;
    /// Registers the controller under `name` and gives it a window of the
    /// frame type, whose closing reaches the controller when it is the
    /// window's delegate; false when no window can be made.
    virtual bool viewController(std::string_view name, const std::shared_ptr<plat::ViewController>& controller,
                                int frameType) = 0;
    /// Shows the window of the controller registered under `name` over the
    /// window of `parentName`.
    virtual void showViewController(std::string_view name, std::string_view parentName, int showType) = 0;
    /// Closes the window of the controller registered under `name` and
    /// forgets the controller.
    virtual void closeViewController(std::string_view name) = 0;
};
