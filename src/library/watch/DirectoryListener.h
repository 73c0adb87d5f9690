#pragma once

#include "platform/files/FileEvent.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {
class FileEventStream;
}

/// Watches a list of folders, each with everything below it, and hands the
/// paths at which a file has gone to a handler on the main queue, one path
/// per call, about a second after the change. The latest event id is kept in
/// the user defaults under "SyncEventID", and every stream made later, in
/// this run or the next, counts on from it.
///
/// Threads: every operation from any thread; the folder list and the stream
/// are guarded by the listener's mutex. Held by a `std::shared_ptr`, since
/// the stream re-created after a removal holds it weakly.
class DirectoryListener : public std::enable_shared_from_this<DirectoryListener> {
public:
    using Handler = std::function<void(const std::vector<std::string>& paths)>;

    /// What a change report says happened at a path.
    enum class ChangeKind { Gone = 0, Moved = 1, Added = 2 };

    static constexpr std::chrono::milliseconds kLatency{1000};

    /// `latency` is how long changes are gathered before they are handled.
    explicit DirectoryListener(std::chrono::milliseconds latency = kLatency);
    ~DirectoryListener();
    DirectoryListener(const DirectoryListener&) = delete;
    DirectoryListener& operator=(const DirectoryListener&) = delete;

    /// Replaces the watched folders with these and, when there are any, the
    /// handler too. An empty list watches nothing and keeps the old handler.
    void monitorDirPath(const std::vector<std::string>& dirPaths, Handler handler);
    /// Stops watching these folders; the others are watched again by a new
    /// stream made on "kKeyOfBackgroundQueue".
    void stopMonitorDirPath(const std::vector<std::string>& dirPaths);
    void stopMonitorAllDirPath();

    std::vector<std::string> dirPaths() const;

    /// The stored event id; -1 (from now on) when none or 0 is stored.
    static std::int64_t syncEventID();
    static void updateEventID(std::uint64_t latestEventID);

    /// Calls the handler on the main queue with [path] when nothing exists at
    /// the path; the kind and the other path do not change what is reported.
    void filesChangeNotifyAll(ChangeKind kind, const std::string& path, const std::string& anotherPath) const;

private:
    std::unique_ptr<plat::FileEventStream> makeStream() const;
    void recreateStream();

    const std::chrono::milliseconds latency_;
    mutable std::mutex mutex_;
    std::vector<std::string> dirPaths_;
    Handler handler_;
    std::unique_ptr<plat::FileEventStream> syncEventStream_;
};
