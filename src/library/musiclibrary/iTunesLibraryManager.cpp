/*
 * Serves the songs of the music library from memory, filling that memory on global queues rather
 * than on the caller's thread. `shared` runs `init`, which queues a first scan and subscribes to
 * change notifications; those for paths below the media folder lead to another complete scan.
 * Queue jobs and readers meet in the shared `Songs`, whose `itemsLock` is held for a scan from
 * start to end. Picture lookups go straight to the library and the file.
 */
#include "library/musiclibrary/iTunesLibraryManager.h"

#include "foundation/folders/DirectoryManager.h"
#include "foundation/folders/ZQPath.h"
#include "library/db/SongAndHashBLL.h"
#include "library/musiclibrary/AttachedPicture.h"
#include "library/musiclibrary/iTunesLibrarySongs.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/musiclibrary/MusicLibrary.h"
#include "platform/notify/NotificationCenter.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileChangeNotification = "DirectoryManagerObserveFileChangeNotification";
constexpr const char* kApiVersion = "1.0";

// Below the folder by whole components, so that a sibling such as
// "iTunes Media Backup" does not count.
bool isBelow(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    // The empty test must come before `begin()` is dereferenced: an absolute path has no relative
    // form against a relative folder, and the result is then empty. A result of "." is the folder
    // itself, which does not count as below it.
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

iTunesLibraryManager& iTunesLibraryManager::shared() {
    // Initialising a local static is thread-safe, so concurrent first callers wait until `init`
    // has returned, and this call of it runs once. `init` must not call `shared`, which would
    // re-enter this initialiser.
    static iTunesLibraryManager& instance = []() -> iTunesLibraryManager& {
        static iTunesLibraryManager manager;
        manager.init();
        return manager;
    }();
    return instance;
}

fs::path iTunesLibraryManager::defaultMediaFolder() {
    return ZQPath::ZQURLsForDirectory(StandardFolder::Music) / "iTunes/iTunes Media";
}

iTunesLibraryManager::iTunesLibraryManager(fs::path mediaFolder) : mediaFolder_(std::move(mediaFolder)) {}

iTunesLibraryManager::~iTunesLibraryManager() = default;

void iTunesLibraryManager::init() {
    initItunesSongs();
    // The media folder is the other platform's; on Linux it is there only
    // when the user made it, and a watch of a missing folder fails.
    std::error_code ignored;
    if (fs::is_directory(mediaFolder_, ignored)) DirectoryManager::observePathChange(mediaFolder_);
    subscription_ = plat::NotificationCenter::defaultCenter().addObserver(
        kFileChangeNotification, [this](const plat::Notification& notification) { folderDidChange(notification); });
}

void iTunesLibraryManager::folderDidChange(const plat::Notification& notification) {
    if (isBelow(notification.userInfo["path"].toString(), mediaFolder_)) iTunesLibraryFolderDidUpdate();
}

void iTunesLibraryManager::scan(Songs& songs) {
    plat::Error error;
    const auto library = plat::MusicLibrary::open(kApiVersion, &error);
    if (!library) {
        songs.error = std::move(error);
        return;
    }
    SongAndHashBLL hashes;
    songs.items = iTunesLibrarySongs(*library, [&](const fs::path& path) { return hashes.hashWithPath(path); });
}

void iTunesLibraryManager::initItunesSongs() {
    plat::DispatchQueue::global()->async([songs = songs_] {
        const std::lock_guard lock(songs->itemsLock);
        if (!songs->items) scan(*songs);
    });
}

void iTunesLibraryManager::iTunesLibraryFolderDidUpdate() {
    plat::DispatchQueue::global()->async([songs = songs_] {
        const std::lock_guard lock(songs->itemsLock);
        // Runs even when items exist, unlike `initItunesSongs`; on success the new list replaces
        // the old one whole.
        scan(*songs);
    });
}

void iTunesLibraryManager::getAllItems(const ItemsHandler& handler) const {
    std::optional<plat::Array> items;
    std::optional<plat::Error> error;
    {
        const std::lock_guard lock(songs_->itemsLock);
        items = songs_->items;
        error = songs_->error;
    }
    handler(items, error);
}

std::shared_ptr<plat::Image> iTunesLibraryManager::getImageFromMediaFileURL(const fs::path& file) const {
    plat::Error ignored;
    const auto library = plat::MusicLibrary::open(kApiVersion, &ignored);
    // Only a file the library contains is opened for its picture; when the library cannot be
    // opened, the result is null and the error is dropped.
    return library && library->containsMediaFile(file) ? attachedPicture(file) : nullptr;
}
