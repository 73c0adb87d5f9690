#pragma once

#include "platform/notify/NotificationCenter.h"
#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace plat {
class Image;
}

/// The songs of the user's music library as song dictionaries, kept in
/// memory and read again whenever something changes below the library's
/// media folder, Music/"iTunes/iTunes Media".
///
/// Threads: every operation from any thread. Scans run on global queues one
/// after another under `itemsLock`; readers wait while a scan runs.
class iTunesLibraryManager {
public:
    using ItemsHandler =
        std::function<void(const std::optional<plat::Array>& items, const std::optional<plat::Error>& error)>;

    /// Made and started (`init`) on first use.
    static iTunesLibraryManager& shared();

    /// Watches nothing and has scanned nothing until `init`.
    explicit iTunesLibraryManager(std::filesystem::path mediaFolder = defaultMediaFolder());
    ~iTunesLibraryManager();
    iTunesLibraryManager(const iTunesLibraryManager&) = delete;
    iTunesLibraryManager& operator=(const iTunesLibraryManager&) = delete;

    static std::filesystem::path defaultMediaFolder();

    /// Starts the first scan and, when the media folder exists, its watch.
    void init();
    /// Scans on a global queue unless a scan has stored items already.
    void initItunesSongs();
    /// Scans again on a global queue.
    void iTunesLibraryFolderDidUpdate();

    /// Calls the handler at once, on the calling thread, with the items
    /// (none before the first successful scan) and the last opening error.
    void getAllItems(const ItemsHandler& handler) const;
    std::shared_ptr<plat::Image> getImageFromMediaFileURL(const std::filesystem::path& file) const;

private:
    // Shared with the scans on global queues, which may outlive the manager.
    struct Songs {
        std::mutex itemsLock;
        std::optional<plat::Array> items;
        std::optional<plat::Error> error;
    };

    static void scan(Songs& songs);
    void folderDidChange(const plat::Notification& notification);

    const std::filesystem::path mediaFolder_;
    const std::shared_ptr<Songs> songs_ = std::make_shared<Songs>();
    plat::Subscription subscription_;
};
