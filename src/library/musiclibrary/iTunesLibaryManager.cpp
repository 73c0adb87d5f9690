/*
 * Keeps a song list read from the music library and reads it again after a change below the media
 * folder. `init` queues the first scan, starts the folder watch and subscribes to change
 * notifications; `folderDidChange` filters those and queues a rescan. Scans write the shared
 * `Songs` under `itmesLock`, and `getAllItems` copies from it under the same lock. Picture
 * requests bypass that state and open the library anew.
 */
#include "library/musiclibrary/iTunesLibaryManager.h"

#include "foundation/folders/DirectoryManager.h"
#include "foundation/folders/ZQPath.h"
#include "library/db/SongAndHashBLL.h"
#include "library/musiclibrary/AttachedPicture.h"
#include "library/musiclibrary/iTunesLibarySongs.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/musiclibrary/MusicLibrary.h"
#include "platform/notify/NotificationCenter.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileChangeNotification = "DirectoryManagerObserveFileChangeNotification";
constexpr const char* kApiVersion = "1.0";

// Below the folder by whole components, so that a sibling such as
// "iTunes Media Backup" does not count.
bool isBelow(const fs::path& path, const fs::path& folder) {
    // With folder /m/Media, /m/Media/a/b.mp3 gives a/b.mp3 and counts, while /m/Media Backup/b.mp3
    // gives ../Media Backup/b.mp3 and does not. The comparison is purely lexical, so a file
    // already deleted still counts.
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

iTunesLibaryManager& iTunesLibaryManager::shared() {
    static iTunesLibaryManager& instance = []() -> iTunesLibaryManager& {
        static iTunesLibaryManager manager;
        manager.init();
        return manager;
    }();
    return instance;
}

fs::path iTunesLibaryManager::defaultMediaFolder() {
    return ZQPath::ZQURLsForDirectory(StandardFolder::Music) / "iTunes/iTunes Media";
}

iTunesLibaryManager::iTunesLibaryManager(fs::path mediaFolder) : mediaFolder_(std::move(mediaFolder)) {}

iTunesLibaryManager::~iTunesLibaryManager() = default;

void iTunesLibaryManager::init() {
    initItunesSongs();
    DirectoryManager::observePathChange(mediaFolder_);
    subscription_ = plat::NotificationCenter::defaultCenter().addObserver(
        kFileChangeNotification, [this](const plat::Notification& notification) { folderDidChange(notification); });
}

void iTunesLibaryManager::folderDidChange(const plat::Notification& notification) {
    if (isBelow(notification.userInfo["path"].toString(), mediaFolder_)) iTunesLibaryFolderDidUpdate();
}

// Takes no lock, so the caller must hold `itmesLock`. A failed open stores the error and leaves
// items from an earlier scan in place.
void iTunesLibaryManager::scan(Songs& songs) {
    plat::Error error;
    const auto library = plat::MusicLibrary::open(kApiVersion, &error);
    if (!library) {
        songs.error = std::move(error);
        return;
    }
    SongAndHashBLL hashes;
    songs.items = iTunesLibarySongs(*library, [&](const fs::path& path) { return hashes.hashWithPath(path); });
}

void iTunesLibaryManager::initItunesSongs() {
    plat::DispatchQueue::global()->async([songs = songs_] {
        const std::lock_guard lock(songs->itmesLock);
        // A rescan may have run first and filled the list; a scan that failed to open the library
        // leaves it unset, so this one tries again.
        if (!songs->items) scan(*songs);
    });
}

void iTunesLibaryManager::iTunesLibaryFolderDidUpdate() {
    plat::DispatchQueue::global()->async([songs = songs_] {
        const std::lock_guard lock(songs->itmesLock);
        scan(*songs);
    });
}

void iTunesLibaryManager::getAllItems(const ItemsHandler& handler) const {
    std::optional<plat::Array> items;
    std::optional<plat::Error> error;
    {
        const std::lock_guard lock(songs_->itmesLock);
        items = songs_->items;
        error = songs_->error;
    }
    // Called after the lock is released: the mutex is not recursive, so a handler that calls
    // `getAllItems` again would otherwise deadlock.
    handler(items, error);
}

std::shared_ptr<plat::Image> iTunesLibaryManager::getImageFromMediaFileURL(const fs::path& file) const {
    plat::Error ignored;
    const auto library = plat::MusicLibrary::open(kApiVersion, &ignored);
    return library && library->containsMediaFile(file) ? attachedPicture(file) : nullptr;
}
