/*
 * Turns raw inotify events into an ordered batch of path events, using a map from watch descriptor
 * to folder path and known entry names. The handle method looks up the folder, updates its entries
 * and appends to pending_; new or arriving folders are watched and listed at once, departing ones
 * forgotten. Ids are given out only in takeBatch, which lets a move's old half still change its
 * place in the batch before that.
 */
#include "platform/files/FileEventTracker.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace plat {
namespace {

constexpr std::uint32_t kFileMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_CLOSE_WRITE | IN_ONLYDIR | IN_DONT_FOLLOW;

// Compares whole path components, so /a/bc is not below /a/b although the text begins the same.
bool isSameOrBelow(const fs::path& path, const fs::path& folder) {
    const auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end();
}

bool somethingAt(const fs::path& path) {
    std::error_code ec;
    // Looks at the link itself, so a symbolic link whose target is missing still counts as
    // present.
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

FileEventTracker::FileEventTracker(int inotify, std::vector<fs::path> roots, std::uint64_t lastId)
    : inotify_(inotify), roots_(std::move(roots)), lastId_(lastId) {}

bool FileEventTracker::watchAll() {
    for (const auto& root : roots_) watchTree(root, false);
    return !folders_.empty();
}

void FileEventTracker::watchTree(const fs::path& folder, bool reportEntries) {
    // The watch comes before the listing, so an entry created in between is found by one or the
    // other; the entry set holds a name once even if both see it.
    const int watch = ::inotify_add_watch(inotify_, folder.c_str(), kFileMask);
    if (watch < 0) return;
    Folder& watched = folders_[watch];
    watched.path = folder;
    // A folder that is already watched yields its old descriptor, and its former entries must not
    // mix with the new listing.
    watched.entries.clear();
    std::vector<fs::path> subfolders;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        watched.entries.insert(it->path().filename().string());
        // Whatever landed in a new folder before its watch existed is
        // reported as created.
        if (reportEntries) add(it->path().string(), kFileEventItemCreated);
        // Kept apart from ec, which ends the loop: an entry that vanishes before its type is read
        // must not cut the listing short.
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) subfolders.push_back(it->path());
    }
    // Recursing after the loop means the listing of this folder is closed before the next one
    // opens.
    for (const auto& subfolder : subfolders) watchTree(subfolder, reportEntries);
}

// Needed when a folder moves away, because its watches would go on reporting under the old paths.
// The IN_IGNORED events that follow find no entry and are dropped by handle.
void FileEventTracker::forgetTree(const fs::path& folder) {
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (isSameOrBelow(it->second.path, folder)) {
            ::inotify_rm_watch(inotify_, it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

void FileEventTracker::overflow() {
    // Events were lost: whatever the trees held before and is gone now was
    // removed, whether or not its event arrived.
    std::vector<std::string> gone;
    // Has to run before the map is cleared, since the remembered entries are the only record of
    // what existed.
    for (const auto& [watch, folder] : folders_) {
        for (const auto& entry : folder.entries) {
            const fs::path path = folder.path / entry;
            if (!somethingAt(path)) gone.push_back(path.string());
        }
    }
    // The map's order is unspecified; sorting makes the reports repeatable and puts a folder
    // before its contents.
    std::sort(gone.begin(), gone.end());
    for (const auto& [watch, folder] : folders_) ::inotify_rm_watch(inotify_, watch);
    folders_.clear();
    watchAll();
    for (auto& path : gone) add(std::move(path), kFileEventItemRemoved);
}

void FileEventTracker::handle(const inotify_event& event, std::string_view name) {
    if (event.mask & IN_Q_OVERFLOW) {
        overflow();
        return;
    }
    const auto found = folders_.find(event.wd);
    if (found == folders_.end()) return;
    if (event.mask & IN_IGNORED) {
        folders_.erase(found);
        return;
    }
    // Events of the watched folder itself are reported by its parent's watch.
    if (name.empty()) return;
    Folder& folder = found->second;
    const std::string entry(name);
    const fs::path path = folder.path / entry;
    const bool isFolder = event.mask & IN_ISDIR;

    // The folder's own event is added before watchTree reports its contents, so a parent gets a
    // lower id than its children.
    if (event.mask & IN_CREATE) {
        folder.entries.insert(entry);
        add(path.string(), kFileEventItemCreated);
        if (isFolder) watchTree(path, true);
    }
    if (event.mask & IN_MOVED_FROM) {
        folder.entries.erase(entry);
        add(path.string(), kFileEventItemRenamed, event.cookie);
        // `forgetTree` may drop the folder this event came from; `folder`
        // is not used after it.
        if (isFolder) forgetTree(path);
    }
    // A folder that arrives has its whole contents reported as created, also when it was only
    // renamed within the tree.
    if (event.mask & IN_MOVED_TO) {
        folder.entries.insert(entry);
        addMoveTarget(path.string(), event.cookie);
        if (isFolder) watchTree(path, true);
    }
    if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
        // Only the current batch is searched, so a file written again after takeBatch is reported
        // again.
        const bool seen = std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) {
            return p.flags == kFileEventItemModified && p.path == path.native();
        });
        if (!seen) add(path.string(), kFileEventItemModified);
    }
    // No forgetTree for a deleted folder: the kernel drops its watch itself and sends IN_IGNORED,
    // which erases the entry.
    if (event.mask & IN_DELETE) {
        folder.entries.erase(entry);
        add(path.string(), kFileEventItemRemoved);
    }
}

void FileEventTracker::add(std::string path, std::uint32_t flags, std::uint32_t moveCookie) {
    pending_.push_back({std::move(path), flags, moveCookie});
}

void FileEventTracker::addMoveTarget(std::string path, std::uint32_t cookie) {
    // The old half goes right before the new one, so that their ids follow
    // each other even when other events came in between.
    const auto from = std::find_if(pending_.rbegin(), pending_.rend(),
                                   [&](const Pending& p) { return cookie != 0 && p.moveCookie == cookie; });
    if (from != pending_.rend()) {
        Pending old = std::move(*from);
        old.moveCookie = 0;
        // Stepping once more before base() yields the forward iterator to the found element
        // itself. With A moved away, then B changed, then A arriving as C, the batch [A, B]
        // becomes [B, A, C].
        pending_.erase(std::next(from).base());
        pending_.push_back(std::move(old));
    }
    // Without a matching old half, as when the file came from outside the watched trees, the new
    // path stands alone as renamed.
    add(std::move(path), kFileEventItemRenamed);
}

std::vector<FileEvent> FileEventTracker::takeBatch() {
    std::vector<FileEvent> batch;
    batch.reserve(pending_.size());
    // Incremented before use: after a last id of 41, two events get 42 and 43, and the next batch
    // goes on from there.
    for (auto& p : pending_) batch.push_back({std::move(p.path), p.flags, ++lastId_});
    pending_.clear();
    return batch;
}

}  // namespace plat
