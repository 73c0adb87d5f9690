/*
 * Turns raw file events into reports of paths that no longer exist. `monitorDirPath` makes a
 * stream over the folders; its batches go through `fsevents_callback` to `filesChangeNotifyAll`,
 * which checks the disk and queues the handler on the main queue. The last event id of each batch
 * is stored in the user defaults, and `makeStream` starts from it, so a replacement stream picks
 * up from there. The mutex guards folders, handler and stream, but is released before an old
 * stream is destroyed.
 */
#include "library/watch/DirectoryListener.h"

#include "foundation/LogHelper.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "platform/app/UserDefaults.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/FileEventStream.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char* kSyncEventIDKey = "SyncEventID";
constexpr const char* kDirectoryListenerLogModule = "DirectoryListener";

bool nothingAt(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is missing still counts as
    // present.
    return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Runs on the main thread with each batch of the listener's stream.
void fsevents_callback(const DirectoryListener& listener, const std::vector<plat::FileEvent>& events) {
    using Kind = DirectoryListener::ChangeKind;
    std::uint64_t previousRenameID = 0;
    std::string previousRenamePath;
    for (const auto& event : events) {
        const char* path = event.path.c_str();
        if (event.flags & plat::kFileEventItemCreated) {
            listener.filesChangeNotifyAll(Kind::Added, event.path, {});
            PLIMO_LOG_DEBUG(kDirectoryListenerLogModule, "create: %s", path);
        }
        if (event.flags & plat::kFileEventItemRenamed) {
            // Two renames with consecutive ids are taken as one move, old path first. For /m/a as
            // id 41 and /m/b as id 42, the first finds nothing at /m/a and reports it gone; the
            // second is logged as a move, but while /m/b exists the handler hears nothing of it.
            if (event.id == previousRenameID + 1) {
                PLIMO_LOG_DEBUG(kDirectoryListenerLogModule, "mv: %s", path);
                listener.filesChangeNotifyAll(Kind::Moved, event.path, previousRenamePath);
            } else if (!nothingAt(event.path)) {
                listener.filesChangeNotifyAll(Kind::Added, event.path, {});
                PLIMO_LOG_DEBUG(kDirectoryListenerLogModule, "move in file: %s", path);
            } else {
                PLIMO_LOG_DEBUG(kDirectoryListenerLogModule, "move out file: %s", path);
                listener.filesChangeNotifyAll(Kind::Gone, event.path, {});
            }
            previousRenameID = event.id;
            previousRenamePath = event.path;
        }
        if (event.flags & plat::kFileEventItemModified) {
            // Passed on as gone, yet `filesChangeNotifyAll` drops it while the path exists, so an
            // ordinary edit does not reach the handler.
            listener.filesChangeNotifyAll(Kind::Gone, event.path, {});
            PLIMO_LOG_DEBUG(kDirectoryListenerLogModule, "modify: %s", path);
        }
        if (event.flags & plat::kFileEventItemRemoved) {
            listener.filesChangeNotifyAll(Kind::Gone, event.path, {});
            PLIMO_LOG_DEBUG(kDirectoryListenerLogModule, "remove: %s", path);
        }
    }
    // Stored after the whole batch was reported, so a run that ends midway resumes from the
    // earlier id. All listeners share the one defaults key.
    if (!events.empty()) DirectoryListener::updateEventID(events.back().id);
}

}  // namespace

DirectoryListener::DirectoryListener(std::chrono::milliseconds latency) : latency_(latency) { dirPaths_.reserve(1); }

// Defined here, where plat::FileEventStream is a complete type; the header only declares it, and
// destroying the unique_ptr needs the full type.
DirectoryListener::~DirectoryListener() = default;

// The caller holds `mutex_`, since the folder list is read here.
std::unique_ptr<plat::FileEventStream> DirectoryListener::makeStream() const {
    std::vector<std::filesystem::path> roots(dirPaths_.begin(), dirPaths_.end());
    // The -1 for no stored id becomes 0; cast unchanged, it would be the largest 64-bit value.
    const std::uint64_t since = static_cast<std::uint64_t>(std::max<std::int64_t>(syncEventID(), 0));
    // The listener owns the stream, so the stream's callback refers back to it weakly. Without a
    // shared_ptr owner the weak pointer is empty and events are dropped.
    std::weak_ptr<const DirectoryListener> weak = weak_from_this();
    auto stream = std::make_unique<plat::FileEventStream>(std::move(roots), since, latency_,
                                                          [weak](const std::vector<plat::FileEvent>& events) {
                                                              if (const auto self = weak.lock())
                                                                  fsevents_callback(*self, events);
                                                          });
    // A folder that does not exist simply produces no events.
    stream->start();
    return stream;
}

void DirectoryListener::monitorDirPath(const std::vector<std::string>& dirPaths, Handler handler) {
    std::unique_ptr<plat::FileEventStream> old;
    {
        const std::lock_guard lock(mutex_);
        old = std::move(syncEventStream_);
        dirPaths_ = dirPaths;
        if (!dirPaths_.empty()) {
            handler_ = std::move(handler);
            syncEventStream_ = makeStream();
        }
    }
    // Stopped outside the lock: a stop waits for a running delivery, and the
    // delivery takes the lock to read the handler.
    old.reset();
}

void DirectoryListener::stopMonitorDirPath(const std::vector<std::string>& dirPaths) {
    std::unique_ptr<plat::FileEventStream> old;
    bool remaining = false;
    {
        const std::lock_guard lock(mutex_);
        old = std::move(syncEventStream_);
        // Folders match by exact string, so "/m/" does not stop a watch on "/m".
        std::erase_if(dirPaths_, [&](const std::string& watched) {
            return std::find(dirPaths.begin(), dirPaths.end(), watched) != dirPaths.end();
        });
        remaining = !dirPaths_.empty();
    }
    old.reset();
    if (!remaining) return;
    std::weak_ptr<DirectoryListener> weak = weak_from_this();
    ZQDispatch::getDBBackgroundQueue()->async([weak] {
        if (const auto self = weak.lock()) self->recreateStream();
    });
}

void DirectoryListener::recreateStream() {
    const std::lock_guard lock(mutex_);
    // A later call may have made a stream over the current folders already.
    if (syncEventStream_ || dirPaths_.empty()) return;
    syncEventStream_ = makeStream();
}

void DirectoryListener::stopMonitorAllDirPath() {
    std::unique_ptr<plat::FileEventStream> old;
    {
        const std::lock_guard lock(mutex_);
        old = std::move(syncEventStream_);
        dirPaths_.clear();
    }
    old.reset();
}

std::vector<std::string> DirectoryListener::dirPaths() const {
    const std::lock_guard lock(mutex_);
    return dirPaths_;
}

std::int64_t DirectoryListener::syncEventID() {
    const std::int64_t stored = plat::UserDefaults::standard().integerForKey(kSyncEventIDKey);
    return stored == 0 ? -1 : stored;
}

void DirectoryListener::updateEventID(std::uint64_t latestEventID) {
    plat::UserDefaults::standard().setObject(kSyncEventIDKey, static_cast<std::int64_t>(latestEventID));
}

void DirectoryListener::filesChangeNotifyAll(ChangeKind, const std::string& path, const std::string&) const {
    Handler handler;
    {
        const std::lock_guard lock(mutex_);
        handler = handler_;
    }
    // The disk is checked now, not when the queued call runs. The job carries its own copy of the
    // handler, so one set later does not receive this path.
    if (!handler || !nothingAt(path)) return;
    plat::DispatchQueue::main()->async([handler = std::move(handler), path] { handler({path}); });
}
