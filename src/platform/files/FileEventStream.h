#pragma once

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileEvent.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct inotify_event;

namespace plat {

class FileEventTracker;

/// Watches folder trees with inotify, in one of two modes.
///
/// Folder mode: one folder and everything below it; reports the folders in
/// which something changed (created, deleted, renamed, written, attributes),
/// not the single files, each folder once, in the order first seen. When the
/// kernel's queue overflows the tree is watched afresh and the root is
/// reported. The root itself being removed or renamed reports the root.
///
/// File mode: several folders, each with everything below it; reports each
/// event with its path, a `FileEventFlag` and an id counting on from the
/// caller's. Repeated modifications of one path count once per batch. After a
/// queue overflow the trees are watched afresh and every entry known before
/// that is gone now is reported as removed.
///
/// Changes are gathered from the first one on for `latency`, then handed
/// over at once on the main run loop.
///
/// Threads: create, `start`, `stop` and destroy on any thread, one at a
/// time; the callback runs on the main run loop and never after `stop` has
/// returned (a `stop` from another thread waits for a running callback). One
/// watcher thread per started stream, stopped and joined by `stop` and the
/// destructor.
class FileEventStream {
public:
    using Callback = std::function<void(const std::vector<std::string>& folders)>;
    using FileCallback = std::function<void(const std::vector<FileEvent>& events)>;

    FileEventStream(std::filesystem::path root, std::chrono::milliseconds latency, Callback callback);
    /// File mode; the first event gets the id `lastId` + 1.
    FileEventStream(std::vector<std::filesystem::path> roots, std::uint64_t lastId, std::chrono::milliseconds latency,
                    FileCallback callback);
    ~FileEventStream();
    FileEventStream(const FileEventStream&) = delete;
    FileEventStream& operator=(const FileEventStream&) = delete;

    /// False when inotify is unavailable, no folder can be watched, or the
    /// stream was stopped (a stopped stream stays stopped).
    bool start();
    void stop();

private:
    // Shared with deliveries queued on the main loop; they call only while
    // `open`, under the mutex that `stop` takes to close it. Recursive, so
    // that a callback may stop its own stream.
    struct Sink {
        std::recursive_mutex mutex;
        bool open = true;
        Callback folders;
        FileCallback files;
    };

    void watchTree(const std::filesystem::path& folder);
    void run();
    bool pending() const;
    void readEvents();
    void readFolderEvent(const inotify_event& event);
    void deliver();

    const std::vector<std::filesystem::path> roots_;  // folder mode: the one root
    const std::uint64_t lastId_;
    const std::chrono::milliseconds latency_;
    const std::shared_ptr<Sink> sink_;
    bool stopped_ = false;
    FileDescriptor inotify_;
    FileDescriptor stopEvent_;
    // Watcher thread only.
    std::unordered_map<int, std::filesystem::path> folders_;  // folder mode: watch descriptor → folder
    std::vector<std::string> changed_;                        // folder mode: the batch
    std::unique_ptr<FileEventTracker> tracker_;               // file mode
    std::thread thread_;
};

}  // namespace plat
