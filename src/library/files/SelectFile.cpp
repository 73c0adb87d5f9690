/*
 * Lets the user pick files and folders and turns them into song information. The panel asks
 * `shouldEnableURL` what may be chosen; after OK, a background queue runs `scanDir` on each
 * choice, which walks folders and calls `addFile` per song, and the collected songs go to the
 * handler on that queue. `setScanning` keeps `scanning_` and shows or hides the progress window on
 * the main queue. The scan polls that window's cancel flag through a controller pointer shared
 * under `controllerMutex_`.
 */
#include "library/files/SelectFile.h"

#include "foundation/identity/AppBundleInfo.h"
#include "library/bookmark/Bookmark.h"
#include "library/files/OpenFileWithPlimoManager.h"
#include "library/files/ScanningFilesViewController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/ApplicationHome.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A variable that is set and not empty wins over the folder in the home: type 3 without
// `XDG_DOWNLOAD_DIR` gives `Downloads` there. Type 0 and other unlisted numbers give no folder.
std::optional<fs::path> userFolder(std::int64_t type) {
    const auto folder = [](const char* variable, const char* fallback) {
        if (const char* set = std::getenv(variable); set != nullptr && *set != '\0') return fs::path(set);
        return plat::userHome() / fallback;
    };
    switch (type) {
        case 1: return folder("XDG_MUSIC_DIR", "Music");
        case 2: return folder("XDG_DOCUMENTS_DIR", "Documents");
        case 3: return folder("XDG_DOWNLOAD_DIR", "Downloads");
        default: return std::nullopt;
    }
}

bool isHidden(const fs::path& entry) { return entry.filename().string().starts_with('.'); }

// The visible entries of a folder by name; none when it cannot be listed.
std::vector<fs::path> visibleEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    // With the error code overloads a failure ends the loop instead of throwing on the scan's
    // queue.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!isHidden(it->path())) entries.push_back(it->path());
    }
    // Directory iteration has no defined order; sorting gives the songs of a folder a repeatable
    // one.
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isReadable(const fs::path& file) { return ::access(file.c_str(), R_OK) == 0; }

}  // namespace

const std::shared_ptr<SelectFile>& SelectFile::shared() {
    static const auto instance = std::make_shared<SelectFile>();
    return instance;
}

const std::vector<std::string>& SelectFile::allowOpenExtensions() {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all;
        for (const auto& type : AppBundleInfo::main().documentTypes) {
            all.insert(all.end(), type.extensions.begin(), type.extensions.end());
        }
        return all;
    }();
    return extensions;
}

void SelectFile::selectWithTitle(std::string title, std::int64_t defaultOpenDirectory, bool noNeedHash,
                                 CompletionHandler handler) {
    // A call during a scan is dropped without calling its handler.
    if (scanning_) return;
    noNeedHash_ = noNeedHash;
    currentType_ = defaultOpenDirectory;
    // A cancel left from an earlier scan would otherwise end this one at its first check.
    if (const auto controller = getScanningFilesViewController()) controller->setCanceled(false);

    const auto panel = plat::OpenPanel::openPanel();
    panel->setCanChooseFiles(true);
    panel->setCanChooseDirectories(true);
    panel->setAllowsMultipleSelection(true);
    panel->setDelegate(shared_from_this());
    panel->setPrompt(std::move(title));
    panel->setDirectoryURL(userFolder(defaultOpenDirectory));
    panel->beginWithCompletionHandler([self = shared_from_this(), panel,
                                       handler = std::move(handler)](plat::OpenPanel::Response response) {
        // Dismissing the panel also leaves the handler uncalled.
        if (response != plat::OpenPanel::Response::OK) {
            self->setScanning(false);
            return;
        }
        plat::DispatchQueue::global()->async([self, urls = panel->URLs(), handler] {
            plat::Array songs;
            for (const auto& url : urls) {
                plat::Array found = self->scanDir(url);
                songs.insert(songs.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
            }
            // Cleared before the handler runs, so the handler can start another selection.
            self->setScanning(false);
            if (handler) handler(songs);
        });
    });
}

plat::Array SelectFile::scanDir(const fs::path& url) {
    setScanning(true);
    plat::Array found;
    if (canceled()) return found;
    std::error_code error;
    if (fs::is_directory(url, error)) {
        // A cancelled folder yields nothing, not even the songs already found in it; choices
        // finished earlier stay in the result.
        if (!walk(url, found)) found.clear();
    } else {
        // The panel has filtered what the user chose.
        addFile(url, found);
    }
    return found;
}

// Goes depth first; false means cancelled and unwinds every level of the recursion.
bool SelectFile::walk(const fs::path& folder, plat::Array& found) {
    for (const auto& entry : visibleEntries(folder)) {
        if (canceled()) return false;
        std::error_code error;
        const fs::file_status own = fs::symlink_status(entry, error);
        if (fs::is_directory(own)) {
            if (!walk(entry, found)) return false;
            continue;
        }
        // Links to folders are not walked, so a link loop ends the walk;
        // devices and pipes could block the tag reader.
        if (!fs::is_regular_file(entry, error)) continue;
        if (isReadable(entry) && shouldEnableURL(entry)) addFile(entry, found);
    }
    // Catches a cancel that came during the last file, so `scanDir` still discards the folder.
    return !canceled();
}

void SelectFile::addFile(const fs::path& file, plat::Array& found) {
    plat::Value info = OpenFileWithPlimoManager::getSongInfoWithFilePath(file, !noNeedHash_);
    plat::DispatchQueue::main()->async([self = shared_from_this(), path = info["path"].toString()] {
        std::shared_ptr<ScanningFilesViewController> controller;
        {
            // Reads the field instead of calling `getScanningFilesViewController`, so a late
            // update cannot bring back a controller that the end of the scan let go.
            std::lock_guard lock(self->controllerMutex_);
            controller = self->scanningFilesViewController_;
        }
        if (controller) controller->setTipsString(path);
    });
    // Selections opened with type 0 leave no bookmark.
    if (currentType_ != 0) Bookmark::shared()->setURL(file);
    found.push_back(std::move(info));
}

bool SelectFile::canceled() const {
    std::lock_guard lock(controllerMutex_);
    // Without a controller there is no flag to read, so the scan goes on.
    return scanningFilesViewController_ && scanningFilesViewController_->canceled();
}

bool SelectFile::panelShouldEnableURL(const plat::OpenPanel&, const fs::path& url) { return shouldEnableURL(url); }

bool SelectFile::shouldEnableURL(const fs::path& url) {
    std::error_code error;
    if (fs::is_directory(url, error)) return !isApp(url);
    const std::string path = url.string();
    // Searches the whole path: for `/a.b/song` the text after the dot is `b/song`, which matches
    // no extension. The comparison is exact, including case.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view ext = std::string_view(path).substr(dot + 1);
    const auto& allowed = allowOpenExtensions();
    return std::find(allowed.begin(), allowed.end(), ext) != allowed.end();
}

bool SelectFile::isApp(const fs::path& url) {
    const auto entries = visibleEntries(url);
    // Recognises a bundle by its single visible entry, so an empty folder or one with a second
    // visible entry is not an app.
    return entries.size() == 1 && entries.front().filename() == "Contents";
}

bool SelectFile::isFileExistAtPath(const fs::path& path) {
    std::error_code error;
    // `symlink_status` does not follow the link, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(path, error));
}

void SelectFile::setScanning(bool scanning) {
    scanning_ = scanning;
    plat::DispatchQueue::main()->async([self = shared_from_this(), scanning] {
        if (scanning) {
            if (const auto controller = self->getScanningFilesViewController()) controller->showWithHandler(nullptr);
            return;
        }
        std::shared_ptr<ScanningFilesViewController> controller;
        {
            std::lock_guard lock(self->controllerMutex_);
            // Moving empties the field, so the next selection looks the controller up again.
            controller = std::move(self->scanningFilesViewController_);
        }
        if (controller) controller->hideWithHandler(nullptr);
    });
}

std::shared_ptr<ScanningFilesViewController> SelectFile::getScanningFilesViewController() {
    {
        std::lock_guard lock(controllerMutex_);
        if (scanningFilesViewController_) return scanningFilesViewController_;
    }
    // Called without the lock, so window work does not hold up the scan's `canceled`; after a null
    // result the next call tries again.
    auto controller = ScanningFilesViewController::getController();
    std::lock_guard lock(controllerMutex_);
    scanningFilesViewController_ = controller;
    return controller;
}
